// The mascot's pose over time, the icon state from the sessions, and the tray
// item's controller on a manual motion clock.

#include <gtest/gtest.h>

#include <cmath>

#include "app/MenuBarWickPose.hpp"
#include "app/StatusItemController.hpp"
#include "kit/MotionClock.hpp"
#include "tests/app/FakeStatusItem.hpp"

namespace tarnwick {
namespace {

using testing::FakeStatusItem;

// Compares within a thousandth, as poses are computed from curves. `what` names the table row in a
// failure.
void expectPose(const MenuBarWickPose& pose, const MenuBarWickPose& want, const std::string& what) {
    EXPECT_NEAR(pose.opacity, want.opacity, 1e-3) << what;
    EXPECT_NEAR(pose.firstLeaf, want.firstLeaf, 1e-3) << what;
    EXPECT_NEAR(pose.firstLeafTurn, want.firstLeafTurn, 1e-3) << what;
    EXPECT_NEAR(pose.secondLeaf, want.secondLeaf, 1e-3) << what;
    EXPECT_NEAR(pose.secondLeafTurn, want.secondLeafTurn, 1e-3) << what;
    EXPECT_NEAR(pose.leavesOpacity, want.leavesOpacity, 1e-3) << what;
}

TEST(MenuBarWickPose, PosesAtKnownMoments) {
    // The values stand in the order opacity, first leaf and its turn, second leaf and its turn,
    // opacity of the leaves.
    const MenuBarWickPose grownRest{1, 1, 0, 1, 0, 1};
    // The leaves vanish here by their size of 0, not by fading, so their opacity stays 1 in both
    // rest poses.
    const MenuBarWickPose shrunkRest{0.45, 0, 0, 0, 0, 1};
    // Times are milliseconds since the change began. Reduced motion at 120 is half of its 240: the
    // opacity stands midway between 0.45 and 1, at 0.725, and the leaves are full size, unturned
    // and half faded, in both directions. Still mode jumps to the rest pose at 0, and a time below
    // 0 gives the pose before the change.
    struct Case {
        bool grown;
        WickMotionMode mode;
        double t;
        MenuBarWickPose want;
        const char* what;
    } cases[] = {
        {true, WickMotionMode::full, 0, {0.45, 0, -25, 0, 25, 1}, "grow starts bare, leaves turned"},
        {true, WickMotionMode::full, 1060, grownRest, "grow ends at rest"},
        {true, WickMotionMode::full, 5000, grownRest, "long after the grow"},
        {false, WickMotionMode::full, 0, grownRest, "shrink starts grown"},
        {false, WickMotionMode::full, 340, shrunkRest, "shrink ends at rest"},
        {true, WickMotionMode::reduced, 120, {0.725, 1, 0, 1, 0, 0.5}, "reduced motion fades halfway"},
        {false, WickMotionMode::reduced, 120, {0.725, 1, 0, 1, 0, 0.5}, "reduced fade out halfway"},
        {true, WickMotionMode::reduced, 240, grownRest, "reduced grow ends at 240"},
        {false, WickMotionMode::reduced, 240, shrunkRest, "reduced shrink ends at 240"},
        {true, WickMotionMode::still, 0, grownRest, "still jumps to rest"},
        {true, WickMotionMode::still, -1, {0.45, 0, -25, 0, 25, 1}, "still before the start"},
        {false, WickMotionMode::still, -1, grownRest, "still shrink before the start"},
    };
    for (const auto& c : cases) expectPose(MenuBarWickPose::make(c.grown, c.mode, c.t), c.want, c.what);

    // At 300 ms the shrink's opacity has reached its floor while the leaves still fold.
    const auto shrinking = MenuBarWickPose::make(false, WickMotionMode::full, 300);
    // Compared far more tightly than the poses above, because the value should sit at its floor
    // and no longer be on the way there.
    EXPECT_NEAR(shrinking.opacity, 0.45, 1e-9);
    // The grow's first leaf springs past full size before it settles.
    double peak = 0;
    // Samples every 5 ms up to the end and keeps the largest size, so the test need not know when
    // the peak comes.
    for (double t = 0; t < 1060; t += 5) peak = std::max(peak, MenuBarWickPose::make(true, WickMotionMode::full, t).firstLeaf);
    EXPECT_GT(peak, 1.0);
}

TEST(MenuBarWickPose, Durations) {
    // The first argument is whether the mascot ends grown, the second whether motion is reduced,
    // which gives both directions the same length.
    EXPECT_EQ(MenuBarWickPose::duration(true, false), 1060);
    EXPECT_EQ(MenuBarWickPose::duration(false, false), 340);
    EXPECT_EQ(MenuBarWickPose::duration(true, true), 240);
    EXPECT_EQ(MenuBarWickPose::duration(false, true), 240);
}

TEST(MenuBarIconState, FollowsTheMostAdvancedSession) {
    using P = PanelPhase;
    // A problem shows only while no other session is connecting or streaming. No sessions at all
    // count the same as idle ones.
    struct Case {
        std::vector<PanelPhase> phases;
        MenuBarIconState want;
    } cases[] = {
        {{}, MenuBarIconState::ready},
        {{P::idle, P::idle}, MenuBarIconState::ready},
        {{P::problem, P::streaming}, MenuBarIconState::live},
        {{P::problem, P::connecting}, MenuBarIconState::connecting},
        {{P::problem}, MenuBarIconState::attention},
    };
    for (const auto& c : cases) EXPECT_EQ(iconStateFor(c.phases), c.want) << c.phases.size();
}

// One controller wired to a fake tray item, to values the tests can set and to a clock they move
// by hand. Tests change an input, then read from `record` what the controller did with the item.
class StatusItemControllerTest : public ::testing::Test {
protected:
    StatusItemControllerTest() {
        StatusItemController::Sources sources;
        // The controller gets the addresses of these two members. They are declared before it and
        // so destroyed after it; that order has to stay.
        sources.showsMenuBarIcon = &shows;
        sources.sessionPhases = &phases;
        // Read afresh at each call, but assigning the field announces nothing: a test that changes
        // the language has to call refresh() itself.
        sources.language = [this] { return language; };
        sources.reduceMotion = [this] { return reduceMotion; };
        sources.clock = clock;
        // Returns the key with the language behind it, so that the expected strings show which
        // text was asked for and in which language.
        sources.text = [](const std::string& key, DisplaySenderLanguage lang) {
            return key + (lang == DisplaySenderLanguage::german ? "@de" : "@en");
        };
        // The controller hands in its own way to open the app. Calling it from `connect` lets a
        // test see that a session's action takes the same path as the panel's own.
        sources.sessionActions = [this](PanelActions& actions, std::function<void()> openApp) {
            actions.connect = [this, openApp](const PanelSessionID& id) {
                connected.push_back(id);
                openApp();
            };
        };
        sources.phasesRefreshed = [this] { ++phaseRefreshes; };
        // The controller owns the fake item; the test keeps sight of it through the shared record.
        controller = std::make_unique<StatusItemController>(std::make_unique<FakeStatusItem>(record), std::move(sources));
    }

    // Needs at least one icon drawn, so it is for use after activation.
    const StatusItemPort::Icon& lastIcon() const { return record->icons.back(); }

    Published<bool> shows{true};
    Published<std::vector<PanelPhase>> phases;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    bool reduceMotion = false;
    // Starts well past the longest animation of 1060 ms: progress must be counted from the moment
    // a change begins, not from the clock's zero.
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(5000);
    std::shared_ptr<FakeStatusItem::Record> record = std::make_shared<FakeStatusItem::Record>();
    std::unique_ptr<StatusItemController> controller;
    std::vector<std::string> connected;
    int phaseRefreshes = 0;
};

TEST_F(StatusItemControllerTest, InstallsOnActivationOnceAndDrawsTheBareMascot) {
    shows.set(true);
    EXPECT_FALSE(record->installed) << "nothing happens before activation";
    controller->activate();
    controller->activate();
    // Two activations, one install: the second call changes nothing.
    EXPECT_EQ(record->installs, 1);
    EXPECT_EQ(record->toolTip, "sender.tooltip.top_bar@en");
    ASSERT_FALSE(record->icons.empty());
    EXPECT_EQ(lastIcon().state, MenuBarIconState::ready);
    expectPose(lastIcon().pose, MenuBarWickPose::rest(false), "ready");
    EXPECT_EQ(lastIcon().accessibleDescription, "common.app_name@en, sender.panel.ready@en");
}

TEST_F(StatusItemControllerTest, ReachingStreamingGrowsTheMascotOverItsDuration) {
    struct Case {
        bool reduce;
        double grow;
        double shrink;
    } cases[] = {{false, 1060, 340}, {true, 240, 240}};
    // Both rounds use the same controller. Each ends with no sessions and the mascot bare, which
    // is where the next has to start; activating again does no harm.
    for (const auto& c : cases) {
        reduceMotion = c.reduce;
        controller->activate();
        phases.set({PanelPhase::idle, PanelPhase::streaming});
        EXPECT_EQ(controller->currentState(), MenuBarIconState::live);
        EXPECT_TRUE(controller->animating());
        // Moves in frames of 10 ms to 20 ms before the end, at 1040 in the first case. The next
        // advance then passes the end by 20 ms.
        clock->advance(c.grow - 20, 10);
        EXPECT_TRUE(controller->animating()) << "still growing before " << c.grow << " ms";
        EXPECT_LT(lastIcon().pose.leavesOpacity * lastIcon().pose.opacity, 1.0 + 1e-9);
        clock->advance(40, 10);
        EXPECT_FALSE(controller->animating()) << "done by " << c.grow << " ms";
        // With the animation over no frame may stay requested, or the clock would go on waking the
        // controller for nothing.
        EXPECT_EQ(clock->activeFrames(), 0u);
        expectPose(lastIcon().pose, MenuBarWickPose::rest(true), "grown at the end");
        EXPECT_EQ(lastIcon().accessibleDescription, "common.app_name@en, sender.panel.live@en");

        // No sessions means ready, which is drawn bare, so the mascot shrinks.
        phases.set({});
        EXPECT_TRUE(controller->animating());
        clock->advance(c.shrink + 20, 10);
        EXPECT_FALSE(controller->animating());
        expectPose(lastIcon().pose, MenuBarWickPose::rest(false), "bare after the shrink");
    }
}

TEST_F(StatusItemControllerTest, StateChangesThatKeepTheGrowthChangeNoPose) {
    controller->activate();
    const size_t before = record->icons.size();
    phases.set({PanelPhase::connecting});
    EXPECT_FALSE(controller->animating());
    expectPose(lastIcon().pose, MenuBarWickPose::rest(false), "connecting is drawn bare");
    // Exactly one new icon, for the new state: an animation would have added one per frame.
    EXPECT_EQ(record->icons.size(), before + 1);

    phases.set({PanelPhase::streaming});
    // Well inside the 1060 ms grow, so the changes that follow meet a running animation.
    clock->advance(100);
    // A change during the grow that leaves the mascot grown ends the animation at rest.
    phases.set({PanelPhase::streaming, PanelPhase::problem});
    EXPECT_TRUE(controller->animating()) << "the same state restarts nothing";
    // Without the streaming session the state turns from live to attention. The animation stops at
    // once and no shrink takes its place.
    phases.set({PanelPhase::problem});
    EXPECT_FALSE(controller->animating());
    EXPECT_EQ(lastIcon().state, MenuBarIconState::attention);
    // Longer than the whole grow, so a frame left over from it would have drawn by now.
    clock->advance(2000);
    EXPECT_EQ(lastIcon().state, MenuBarIconState::attention) << "the old timer no longer draws";
}

TEST_F(StatusItemControllerTest, TheMenuBarPreferenceAddsAndRemovesTheItem) {
    controller->activate();
    ASSERT_TRUE(record->installed);
    shows.set(false);
    EXPECT_FALSE(record->installed);
    // The panel still opens, under a temporary item that goes with it.
    controller->showPanel();
    EXPECT_TRUE(record->installed);
    EXPECT_TRUE(record->panelShown);
    // Calls the handler the controller gave the item, as a user's click would.
    record->clicked();
    EXPECT_FALSE(record->panelShown) << "a click on the item closes its panel";
    EXPECT_FALSE(record->installed) << "the temporary item goes with the panel";
    shows.set(true);
    EXPECT_TRUE(record->installed);
    // With the preference on the item is a lasting one, and clicks open and close the panel in
    // turn without removing it.
    record->clicked();
    EXPECT_TRUE(record->panelShown);
    record->clicked();
    EXPECT_FALSE(record->panelShown);
    EXPECT_TRUE(record->installed) << "the item stays while the preference is on";
}

TEST_F(StatusItemControllerTest, ShowPanelActivatesAndNeedsNoPreference) {
    // Set before any activation, so showPanel has to do both: activate the controller and put up
    // an item in spite of the preference.
    shows.set(false);
    controller->showPanel();
    EXPECT_TRUE(controller->isActivated());
    EXPECT_TRUE(record->panelShown);
}

TEST_F(StatusItemControllerTest, ALanguageChangeRedrawsWithTheNewDescription) {
    controller->activate();
    const size_t before = record->icons.size();
    // The description is part of what is compared: the same state in the same language draws
    // nothing, while a new language alone is enough to draw once more.
    controller->refresh();
    EXPECT_EQ(record->icons.size(), before) << "nothing changed, nothing drawn";
    language = DisplaySenderLanguage::german;
    controller->refresh();
    ASSERT_EQ(record->icons.size(), before + 1);
    EXPECT_EQ(lastIcon().accessibleDescription, "common.app_name@de, sender.panel.ready@de");
}

// The panel's one record: the controller's own actions close the panel
// first; the sessions' come from the sources and reach the same "open the app".
TEST_F(StatusItemControllerTest, ThePanelsActionsRecord) {
    int mainWindows = 0, settings = 0, quits = 0;
    controller->showMainWindow = [&] { ++mainWindows; };
    controller->showSettings = [&] { ++settings; };
    controller->quit = [&] { ++quits; };
    controller->activate();
    // Taken once and used to the end of the test, so the actions must work each time the panel
    // opens and not only for the opening they were fetched for.
    const PanelActions actions = controller->panelActions();
    // Doing nothing is not the same as being unset: calling an empty std::function throws, so the
    // action has to be there.
    ASSERT_TRUE(actions.openDrive);
    actions.openDrive();
    EXPECT_EQ(mainWindows + settings + quits, 0) << "the drive's action does nothing";
    controller->showPanel();
    ASSERT_TRUE(record->panelShown);
    actions.openApp();
    EXPECT_FALSE(record->panelShown);
    EXPECT_EQ(mainWindows, 1);
    // The action before closed the panel, so it is opened again; otherwise the next check for a
    // closed panel would prove nothing.
    controller->showPanel();
    actions.openSettings();
    EXPECT_FALSE(record->panelShown);
    EXPECT_EQ(settings, 1);
    controller->showPanel();
    // Runs the fixture's `connect`, which notes the id and then calls the controller's openApp.
    // That closes the panel and raises the main window count from 1 to 2.
    actions.connect("session-1");
    EXPECT_EQ(connected, std::vector<std::string>{"session-1"});
    EXPECT_EQ(mainWindows, 2) << "the sessions' actions open the app the same way";
    EXPECT_FALSE(record->panelShown);
    actions.quit();
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusItemControllerTest, EveryRefreshOfThePhasesRunsTheRefreshHook) {
    controller->activate();
    // Counted from here because activation may itself refresh the phases.
    const int before = phaseRefreshes;
    phases.set({PanelPhase::connecting});
    phases.set({PanelPhase::streaming});
    controller->refresh();
    // One for each of the two changes and one for the plain refresh(), which runs the hook even
    // though the phases are the same.
    EXPECT_EQ(phaseRefreshes, before + 3);
}

}  // namespace
}  // namespace tarnwick
