// This computer's displays change: iMac-only's safety turn-off, the steps
// that wait for a settled configuration (the app's displays laid out anew
// before a place is saved), the pipeline's clock only for the virtual
// display's own mode, and the settings snapshot of the virtual display.
#include <gtest/gtest.h>

#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplayChangeFlags.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionUnitHost.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using F = DisplayChangeFlag;
// kRoute is the id the tests store as iMac-only's switched-off display. kOther appears in none of
// the online lists, so a notice for it can only matter through its flags or through what the list
// says about other displays.
constexpr uint32_t kVirtual = 77, kRoute = 5, kOther = 9;

// Each action port appends a word to calls_, so a test can compare the order of the steps as well
// as their presence. The ports that answer questions read the members below when they are called,
// which lets a test change an answer after the session exists.
class DisplayReconfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        auto& n = host_.neighbours;
        n.inputRelay.forgetKeptDisplays = [this] { calls_.push_back("forgetKept"); };
        n.inputRelay.forgetInjectedPointerAnchor = [this] { calls_.push_back("forgetAnchor"); };
        n.builtIn.iMacOnlyOffDisplay = [this] { return offDisplay_; };
        // Only the call is recorded. offDisplay_ stays as the test set it, so a turn-off changes
        // nothing that a later question would be answered with.
        n.builtIn.turnIMacOnlyOff = [this](const std::string& reason) {
            calls_.push_back("iMacOnlyOff:" + reason);
            return true;
        };
        n.builtIn.rereadLid = [this] { calls_.push_back("lid"); };
        n.builtIn.windowLayoutDisplaysChanged = [this] { calls_.push_back("layout"); };
        n.virtualDisplay.saveArrangement = [this] { calls_.push_back("saveArrangement"); };
        n.virtualDisplay.arrangeDisplays = [this] { calls_.push_back("arrange"); };
        n.virtualDisplay.unmirrorIfNeeded = [this] { calls_.push_back("unmirror"); };
        n.virtualDisplay.arrangementRecordingArmed = [this] { return armed_; };
        n.virtualDisplay.firstPictureJoined = [this] { return pictureJoined_; };
        n.streaming.virtualDisplayID = [] { return kVirtual; };
        // This answer comes from virtualOnline_ and not from online_. A row that lists only
        // display 1 as online therefore still has the virtual display online here.
        n.streaming.displayOnline = [this](uint32_t id) { return id == kVirtual && virtualOnline_; };
        n.systemEvents.onlineDisplayIDs = [this] { return online_; };
        // The mode, like the colour profile below, is the same whichever id is asked for. The
        // snapshot test therefore shows which values are taken over, not which display was asked.
        n.systemEvents.displayMode = [this](uint32_t) { return mode_; };
        n.systemEvents.displayColourProfile = [](uint32_t) {
            return std::optional(SessionSystemEventsPort::ColourProfileReading{"Studio iMac", false});
        };
    }
    // Work still waiting on the main queue runs here, while the members that the port lambdas
    // reach through this are still alive. Without it, such work could run after the fixture is
    // gone, or inside the next test.
    void TearDown() override { MainQueue::pumped()->advance(10.0); }

    std::shared_ptr<DisplaySenderSession> makeSession() {
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        pipeline_ = std::make_shared<VideoPipelineStandIn>();
        session->capture.pipeline = pipeline_;
        calls_.clear();
        return session;
    }
    size_t count(const std::string& call) const { return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call)); }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::vector<std::string> calls_;
    bool armed_ = false;          // the join placed the display
    bool pictureJoined_ = false;  // the join saw the first picture
    std::optional<uint32_t> offDisplay_;
    std::vector<uint32_t> online_{1, kRoute, kVirtual};
    bool virtualOnline_ = true;
    std::optional<SessionSystemEventsPort::DisplayModeReading> mode_ = SessionSystemEventsPort::DisplayModeReading{
        2560, 1440, 2560, 1440};
    std::shared_ptr<VideoPipelineStandIn> pipeline_;
};

TEST_F(DisplayReconfiguration, IMacOnlyEndsWhenTheDisplayItsRouteNeedsVanishes) {
    struct Row {
        const char* name;
        uint32_t display;
        uint32_t flags;
        std::vector<uint32_t> online;
        bool turnedOff;
    };
    // Either sign is enough: a remove or disabled notice for display 5 itself, even while 5 is
    // still listed (first two rows), or a list without 5 when the notice is about display 9 (third
    // row). In the last row both signs are present, yet the beginning flag holds the turn-off
    // back, because the configuration has not settled.
    const std::vector<Row> rows{
        {"its display removed, others remain", kRoute, F::remove | F::moved, {1, kRoute, kVirtual}, true},
        {"its display disabled", kRoute, static_cast<uint32_t>(F::disabled), {1, kRoute}, true},
        {"another display's notice, its display gone", kOther, static_cast<uint32_t>(F::setMode), {1}, true},
        {"another display removed", kOther, static_cast<uint32_t>(F::remove), {1, kRoute}, false},
        {"only the beginning of a change", kRoute, F::beginConfiguration | F::remove, {1}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        offDisplay_ = kRoute;
        online_ = row.online;
        session->handleDisplayReconfiguration(row.display, row.flags);
        EXPECT_EQ(count("iMacOnlyOff:iMac display vanished"), row.turnedOff ? 1u : 0u);
    }
    // The notice and the list would both count as a vanished display 5, as in the rows above. Only
    // the empty offDisplay_ makes the difference.
    auto session = makeSession();
    offDisplay_.reset();
    online_ = {1};
    session->handleDisplayReconfiguration(kRoute, static_cast<uint32_t>(F::remove));
    EXPECT_EQ(count("iMacOnlyOff:iMac display vanished"), 0u) << "no iMac-only route, nothing to turn off";
}

TEST_F(DisplayReconfiguration, ABeginningOnlyForgetsKeptDisplaysAndReadsTheLid) {
    // With this preference on, "lid" appears in both lists below. The test of the settled steps
    // leaves it unset and expects no "lid".
    host_.standardDefaults->set("app.tarnwick.preferences.lidDisplayMode", true);
    auto session = makeSession();
    // Armed before the beginning notice, so the first list also shows that a beginning saves no
    // arrangement even when recording is allowed.
    armed_ = true;
    session->handleDisplayReconfiguration(kVirtual, static_cast<uint32_t>(F::beginConfiguration));
    EXPECT_EQ(calls_, (std::vector<std::string>{"forgetKept", "lid"}));
    EXPECT_EQ(pipeline_->clockResets, 0);

    calls_.clear();
    session->handleDisplayReconfiguration(kVirtual, static_cast<uint32_t>(F::desktopShapeChanged));
    // The vectors are compared in order. "arrange" has to come before "saveArrangement", or the
    // place saved would be the one from before the new layout. The last three steps are there with
    // recording armed, no first picture yet and no button held; the next test turns all three
    // conditions round and loses all three steps.
    EXPECT_EQ(calls_, (std::vector<std::string>{"forgetKept", "lid", "layout", "arrange", "saveArrangement", "unmirror",
                                                "forgetAnchor"}));
    EXPECT_EQ(pipeline_->clockResets, 1);
}

TEST_F(DisplayReconfiguration, SettledStepsFollowTheirConditions) {
    auto session = makeSession();
    // Not armed, a picture already shown, a button held: only the window
    // layout hears of it, and the displays are laid out anew.
    pictureJoined_ = true;
    // A held button stands for a drag in progress, and "forgetAnchor" is missing from the list
    // below.
    session->forward.injectedButtons.pressed = 1;
    session->handleDisplayReconfiguration(kOther, static_cast<uint32_t>(F::moved));
    EXPECT_EQ(calls_, (std::vector<std::string>{"forgetKept", "layout", "arrange"}));
    EXPECT_EQ(pipeline_->clockResets, 0) << "another display's change leaves the clock alone";
    // The same flag is sent for two displays, so only the id can decide: 9 leaves the count at 0,
    // and 77 raises it to 1.
    session->handleDisplayReconfiguration(kOther, static_cast<uint32_t>(F::setMode));
    EXPECT_EQ(pipeline_->clockResets, 0);
    session->handleDisplayReconfiguration(kVirtual, static_cast<uint32_t>(F::setMode));
    EXPECT_EQ(pipeline_->clockResets, 1);
}

TEST_F(DisplayReconfiguration, TheSnapshotDescribesTheOnlineVirtualDisplay) {
    auto session = makeSession();
    int published = 0;
    // Subscribing does not itself call the handler, since the count is 1 after the first update.
    // From there it counts publications, whether or not the value differs.
    auto subscription = session->forward.displaySettingsSnapshot.subscribe([&](const SessionDisplaySnapshot&) { ++published; });

    session->updateDisplaySettingsSnapshot();
    EXPECT_EQ(session->forward.displaySettingsSnapshot.get(), SessionDisplaySnapshot{}) << "no receiver profile yet";
    EXPECT_EQ(published, 1);
    session->updateDisplaySettingsSnapshot();
    EXPECT_EQ(published, 2) << "the empty snapshot is published every time";

    session->receiver.activeProfile = MonitorDisplayProfile{};
    // The notice refreshes the snapshot by itself, with no direct call to the update: the count
    // goes from 2 to 3. The profile has to be set first, because without one the snapshot stays
    // empty even with the display online.
    session->handleDisplayReconfiguration(kVirtual, static_cast<uint32_t>(F::setMode));
    const SessionDisplaySnapshot expected{SessionDisplaySnapshot::Profile{"Studio iMac", false},
                                          SessionDisplaySnapshot::Size{2560, 1440, 2560, 1440}};
    EXPECT_EQ(session->forward.displaySettingsSnapshot.get(), expected);
    EXPECT_EQ(published, 3);
    // A filled snapshot is compared with the last one and held back when equal, unlike the empty
    // one above, which went out twice.
    session->updateDisplaySettingsSnapshot();
    EXPECT_EQ(published, 3) << "an unchanged snapshot is not published again";

    // The receiver profile is still set and the mode can still be read, so the offline display
    // alone empties the snapshot.
    virtualOnline_ = false;
    session->updateDisplaySettingsSnapshot();
    EXPECT_EQ(session->forward.displaySettingsSnapshot.get(), SessionDisplaySnapshot{});
}

}  // namespace
