/*
 * Checks how a change of display mode travels from the request to the display configuration, and
 * what happens when a step is refused. DisplayModeController turns mirror and extend into one
 * transaction on a scripted configuration that records each step. switchDisplayMode sits above it:
 * it decides whether a live switch is possible, places the display through SenderExtendedDesktop
 * and queues a capture restart in DisplayModeRepoint. Restarts finish when a test calls their
 * stored completion, so their order is in the test's hands. The last tests cover the remembered
 * modes, the recovery of the primary display and the cross-fade.
 */
#include <gtest/gtest.h>

#include "display/DisplayModeController.hpp"
#include "display/SenderExtendedDesktop.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/display/DisplayTestSupport.hpp"

namespace tarnwick {
namespace {

constexpr DisplayID mainID = 1;
constexpr DisplayID virtualID = 7;

// The virtual display starts right of the main one, their edges touching at x 2560, and in no
// mirror set. The controller is declared last and so destroyed first, while the lines its log
// callback writes to still exist.
struct DisplayModes : ::testing::Test {
    std::shared_ptr<ScriptedDisplayConfiguration> displays = std::make_shared<ScriptedDisplayConfiguration>();
    std::vector<std::string> lines;
    std::unique_ptr<DisplayModeController> controller;
    void SetUp() override {
        displays->add(mainID, {0, 0, 2560, 1440});
        displays->add(virtualID, {2560, 0, 5120, 2880});
        controller = std::make_unique<DisplayModeController>(
            displays, [this](const std::string& l) { lines.push_back(l); }, nullptr, [] { return mainID; });
    }
};

TEST_F(DisplayModes, MirrorFollowsTheMainDisplayOnceAndFreesAMainThatMirrorsIt) {
    auto r = controller->mirror(virtualID);
    EXPECT_EQ(r.outcome, DisplayModeController::Outcome::mirrored);
    EXPECT_EQ(displays->mirrorsDisplay(virtualID), mainID);
    EXPECT_EQ(lines, (std::vector<std::string>{"[display-mode] display 7 follows this Mac's screen (1)"}));
    lines.clear();
    // Asking again for what already holds changes nothing and logs nothing, so callers may repeat
    // the request.
    EXPECT_EQ(controller->mirror(virtualID).outcome, DisplayModeController::Outcome::unchanged);
    EXPECT_TRUE(lines.empty());

    displays->displays[virtualID].mirrors = 0;
    // Now the main display follows the virtual one, the reverse of what is wanted.
    displays->displays[mainID].mirrors = virtualID;
    displays->steps.clear();
    EXPECT_EQ(controller->mirror(virtualID).outcome, DisplayModeController::Outcome::mirrored);
    // The main display must be freed first, or the two would be told to follow each other.
    EXPECT_EQ(displays->steps, (std::vector<std::string>{"mirror 1 -> none", "mirror 7 -> 1"}));
    // One completion for the first mirror and one here: both steps went through in a single
    // transaction, and the unchanged call made none.
    EXPECT_EQ(displays->completes, 2);

    // The main display cannot follow itself, so the result carries a failure text instead of an
    // exception.
    EXPECT_EQ(controller->mirror(mainID).failure, "there is no main display to follow");
}

TEST_F(DisplayModes, ExtendDoesNothingOutsideAMirrorSetAndPlacesBesideOrAtTarget) {
    // A display that is already its own desktop keeps its place: the target is ignored and no
    // transaction is begun.
    EXPECT_EQ(controller->extend(virtualID, {-100, -100}, false).outcome, DisplayModeController::Outcome::unchanged);
    EXPECT_EQ(displays->begins, 0);
    controller->mirror(virtualID);
    auto r = controller->extend(virtualID, {}, true);
    EXPECT_EQ(r.outcome, DisplayModeController::Outcome::extended);
    // With the last argument true the empty target is not used, and the display goes beside the
    // main screen, at its width of 2560.
    EXPECT_EQ(displays->displays[virtualID].bounds.x, 2560);
    EXPECT_EQ(lines.back(), "[display-mode] display 7 is its own desktop again");
    controller->mirror(virtualID);
    // With false the target itself is used, after rounding and clamping.
    controller->extend(virtualID, {-5120.5, 1e12}, false);
    EXPECT_EQ(displays->displays[virtualID].bounds.x, -5121);  // halves away from zero
    EXPECT_EQ(displays->displays[virtualID].bounds.y, 1000000);  // clamped
}

TEST_F(DisplayModes, ARefusedOriginCancelsTheWholeTransaction) {
    controller->mirror(virtualID);
    // Taken while the display mirrors, so the comparison below proves that the unmirroring in the
    // same transaction was undone along with the refused origin.
    auto before = displays->displays;
    displays->refuseOrigin = ScriptedDisplayConfiguration::Refusal{1001, -1};
    auto r = controller->extend(virtualID, {}, true);
    // extend() reports a refusal in its result and in the log, while apply(), called directly
    // below, throws it as DisplayModeFailure.
    EXPECT_EQ(r.outcome, DisplayModeController::Outcome::failed);
    EXPECT_EQ(r.failure, "the display configuration refused: the place of display 7 (1001)");
    EXPECT_EQ(displays->displays, before);
    EXPECT_EQ(displays->cancels, 1);
    EXPECT_EQ(lines.back(), "[display-mode] the desktop was refused: the display configuration refused: the place of "
                            "display 7 (1001)");
    // One failed begin: the first apply() uses it up, and the second gets as far as the mirror
    // step.
    displays->failBegins = 1;
    try {
        controller->apply({});
        FAIL();
    } catch (const DisplayModeFailure& f) {
        EXPECT_EQ(f.code(), DisplayModeFailureCode::couldNotBegin);
        EXPECT_STREQ(f.what(), "the display configuration could not begin");
    }
    displays->refuseMirror = ScriptedDisplayConfiguration::Refusal{5, 1};
    try {
        // A mirror entry without a source means the display leaves its mirror set, hence "to its
        // own desktop" in the message.
        controller->apply({{{virtualID, std::nullopt}}, {}});
        FAIL();
    } catch (const DisplayModeFailure& f) {
        EXPECT_STREQ(f.what(), "the display configuration refused: display 7 to its own desktop (5)");
    }
}

// Adds a streaming session to the displays. The context reads streaming and keeper through
// callbacks at each call, so a test can change them after the desktop has been built.
struct Switching : DisplayModes {
    ManualClock clock;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    bool streaming = true;
    bool keeper = false;
    int guardRestarts = 0;
    std::vector<std::function<void()>> restarts;  // pending completions of soft restarts
    std::shared_ptr<SenderExtendedDesktop> desktop;
    std::shared_ptr<DisplayModeRepoint> repoint = std::make_shared<DisplayModeRepoint>();

    void SetUp() override {
        // GoogleTest calls just the most derived SetUp, so the displays and the controller of the
        // base fixture must be set up from here.
        DisplayModes::SetUp();
        DisplaySessionContext c;
        c.captureSource = [] { return DisplayCaptureSource::extendedDesktop; };
        c.isStreaming = [this] { return streaming; };
        c.lidOverrideActive = [] { return false; };
        c.activeProfile = [] {
            MonitorDisplayProfile p;
            p.panelWidth = 5120;
            p.panelHeight = 2880;
            return std::optional(p);
        };
        c.virtualDisplayID = [] { return virtualID; };
        c.pinReceiverDisplayIdentity = [](const MonitorDisplayProfile&) { return std::string("uuid:A"); };
        c.receiverDefaults = defaults;
        c.hasWindowLayoutKeeper = [this] { return keeper; };
        c.restartVirtualClockGuard = [this] { ++guardRestarts; };
        c.softRestartCapture = [this](const MonitorDisplayProfile&, const std::string& reason, std::function<void()> done) {
            EXPECT_EQ(reason, "after the display mode changed");
            // Nothing completes by itself: the restart counts as running until the test calls
            // done.
            restarts.push_back(std::move(done));
        };
        desktop = std::make_shared<SenderExtendedDesktop>(c, displays, clock.clock());
    }
};

TEST_F(Switching, LeavesTheChangeToAReconnectWhenItCannotSwitchLive) {
    testing::LogRecorder logs;
    // Everything else would allow a live switch here, so the refusal comes from the mode. The
    // cases that follow put each condition back before trying the next, so that one cause is
    // tested at a time.
    EXPECT_FALSE(switchDisplayMode(*desktop, DisplayMode::imacOnly, *controller, *repoint));
    keeper = true;
    EXPECT_FALSE(switchDisplayMode(*desktop, DisplayMode::mirror, *controller, *repoint));
    keeper = false;
    streaming = false;
    EXPECT_FALSE(switchDisplayMode(*desktop, DisplayMode::mirror, *controller, *repoint));
    streaming = true;
    {
        testing::ScopedEnvironment json("TK_SAVED_DISPLAY_ARRANGEMENT", "1");
        EXPECT_FALSE(switchDisplayMode(*desktop, DisplayMode::mirror, *controller, *repoint));
    }
    // All four cases were turned down before the display configuration was touched.
    EXPECT_EQ(displays->begins, 0);
    // This refusal comes at the very end of the transaction. The switch still returns false, and
    // logs the reason, so the caller can reconnect.
    displays->refuseComplete = ScriptedDisplayConfiguration::Refusal{};
    EXPECT_FALSE(switchDisplayMode(*desktop, DisplayMode::mirror, *controller, *repoint));
    EXPECT_TRUE(logs.contains("Tarnwick: the display mode switch was refused (the display configuration refused: the "
                              "completion) — reconnecting instead"));
}

TEST_F(Switching, ExtendGoesToTheSavedOffsetAndRestartsRunOneAfterAnother) {
    EXPECT_TRUE(switchDisplayMode(*desktop, DisplayMode::mirror, *controller, *repoint));
    EXPECT_FALSE(desktop->extendedArrangementRecordingArmed) << "a mirrored display has no place to save";
    std::string saved = R"({"dx":-5120,"dy":0})";
    // Saved under the key of the active profile, as the bytes of a JSON offset from the main
    // screen. With that screen at 0 and a display 5120 wide, dx -5120 places it flush on the left.
    defaults->set(desktop->extendedArrangementKey(*desktop->session().activeProfile()),
                  DefaultsValue(Bytes(saved.begin(), saved.end())));
    EXPECT_TRUE(switchDisplayMode(*desktop, DisplayMode::extend, *controller, *repoint));
    EXPECT_EQ(displays->displays[virtualID].bounds.x, -5120);
    // Placed by the switch: where the person moves it next is saved.
    EXPECT_TRUE(desktop->extendedArrangementRecordingArmed);
    EXPECT_EQ(guardRestarts, 1);
    // Two switches: the second restart waits for the first.
    ASSERT_EQ(restarts.size(), 1u);
    // The restart for mirror is still running, so the one for extend waits. Run together, two
    // restarts would work on the same capture.
    EXPECT_EQ(repoint->pendingCount(), 1u);
    // Completing the first restart starts the waiting one.
    restarts[0]();
    ASSERT_EQ(restarts.size(), 2u);
    restarts[1]();
    EXPECT_FALSE(repoint->isRunning());
    // Unchanged: no restart at all.
    EXPECT_TRUE(switchDisplayMode(*desktop, DisplayMode::extend, *controller, *repoint));
    EXPECT_EQ(restarts.size(), 2u);
}

TEST(DisplayModeManager, ReadsLaunchModeAndRemembersPerReceiver) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_EQ(DisplayModeManager(defaults).launchMode(), DisplayMode::extend);
    defaults->set(DisplayModeManager::displayModeKey, "mirror");
    EXPECT_EQ(DisplayModeManager(defaults).launchMode(), DisplayMode::mirror);
    defaults->set(DisplayModeManager::displayModeKey, "sideways");
    DisplayModeManager manager(defaults);
    // An unknown stored name falls back to extend, the same as no value at all.
    EXPECT_EQ(manager.launchMode(), DisplayMode::extend);
    EXPECT_FALSE(manager.lastMode("record-1"));
    manager.setLastMode(DisplayMode::imacOnly, "record-1");
    EXPECT_EQ(defaults->stringForKey("app.tarnwick.preferences.lastDisplayMode.record-1"), "imacOnly");
    EXPECT_EQ(manager.lastMode("record-1"), DisplayMode::imacOnly);
    defaults->set("app.tarnwick.preferences.lastDisplayMode.record-2", "mirrors");
    // A remembered mode has no such fallback: an unknown name gives nothing, as for a receiver
    // without an entry. "mirrors" also shows that the whole name must match.
    EXPECT_FALSE(manager.lastMode("record-2"));
}

TEST(DisplayModeRecovery, UnmirrorsAndEnablesThePrimaryDisplay) {
    auto displays = std::make_shared<ScriptedDisplayConfiguration>();
    displays->add(1, {0, 0, 100, 100});
    displays->add(2, {0, 0, 100, 100});
    // The worst start for recovery: the primary display follows another one and is switched off as
    // well.
    displays->displays[1].mirrors = 2;
    displays->displays[1].active = false;
    std::vector<DisplayID> enabled;
    auto recovery = std::make_shared<DisplayModeSystemRecoveryDisplay>(
        displays, [&](DisplayID d, bool on) { if (on) enabled.push_back(d); });
    DisplayModeController controller(displays, {}, recovery, [] { return DisplayID(1); });
    controller.restorePrimaryDisplay();
    EXPECT_FALSE(displays->isInMirrorSet(1));
    EXPECT_EQ(enabled, (std::vector<DisplayID>{1}));
}

TEST(DisplayModeAnimatedContent, CrossFadesOverTheCurveUnlessMotionIsReduced) {
    EXPECT_TRUE(DisplayModeAnimatedContent::animation(false, false));
    EXPECT_FALSE(DisplayModeAnimatedContent::animation(true, false));
    EXPECT_FALSE(DisplayModeAnimatedContent::animation(false, true));
    // With the first flag set there is no fade, and the new content is fully opaque from the
    // start.
    EXPECT_EQ(DisplayModeAnimatedContent::incomingOpacity(0.01, true, false), 1.0);
    EXPECT_EQ(DisplayModeAnimatedContent::incomingOpacity(0, false, false), 0.0);
    EXPECT_NEAR(DisplayModeAnimatedContent::incomingOpacity(0.09, false, false), 0.5, 1e-6);  // symmetric curve
    // A straight line would give 0.03 / 0.18 = 0.1667 here; staying below it shows that the curve
    // starts slowly.
    EXPECT_LT(DisplayModeAnimatedContent::incomingOpacity(0.03, false, false), 0.1667);
    EXPECT_EQ(DisplayModeAnimatedContent::incomingOpacity(0.18, false, false), 1.0);
}

}  // namespace
}  // namespace tarnwick
