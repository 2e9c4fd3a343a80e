// The panel's operations on the real service with stand-in ports: the retry
// count of a connect from the panel, the quick toggles, the arrangement, the
// add-iMac flow and a session that has gone.

#include <gtest/gtest.h>

#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/LogRecorder.hpp"
#include "ui/panel/PanelOperations.hpp"
#include "ui/panel/StreamClock.hpp"

namespace tarnwick {
namespace {

using S = DisplaySenderStatusState;

class PanelOperationsTest : public ::testing::Test {
protected:
    PanelOperationsTest() {
        f.setup.ports.sendInputControlMode = [this](DisplaySenderSession& s) { modesSent.push_back(s.wiring.id); };
        f.start(false);
        f.pump();
        PanelOperationPorts ports;
        ports.lookupRunning = [this] { return lookupRunning; };
        ports.captureDevicePresent = [this] { return captureDevice; };
        ports.accessibilityTrusted = [this] { return trusted; };
        ports.openPermissionSettings = [this](TarnPermission p) { openedSettings.push_back(p); };
        ports.setupWalk.openGuide = [this](const std::optional<std::string>& key) { guides.push_back(key); };
        ports.clock = manual.clock();
        operations = PanelOperations::make(f.service, requests, std::move(ports));
    }
    std::shared_ptr<DisplaySenderSession> addSession() {
        f.service->addSession(TransportKind::networkLink);
        f.pump();
        return f.service->sessions.get().back();
    }
    static PanelRetryState retry(const DisplaySenderSession& s) { return s.link.panelRetryState.get(); }

    testing::ServiceFixture f;
    ManualClock manual;
    std::shared_ptr<HomeRequests> requests = std::make_shared<HomeRequests>();
    std::shared_ptr<PanelOperations> operations;
    bool lookupRunning = false;
    bool captureDevice = false;
    bool trusted = true;
    std::vector<TarnPermission> openedSettings;
    std::vector<std::optional<std::string>> guides;
    std::vector<std::string> modesSent;
};

// The first session connects through auto-connect, whose stand-in starts
// nothing: the attempt fails at once.
TEST_F(PanelOperationsTest, ConnectOnATroubledSessionThatFailsAtOnceCountsOnce) {
    auto a = addSession();
    a->link.receiverIP.set("10.0.0.2");
    a->setStatus(S::connectionFailed("refused"));
    ASSERT_EQ(panelPhase(*a), PanelPhase::problem);
    operations->connect(a->wiring.id);
    EXPECT_EQ(retry(*a), (PanelRetryState{1, false}));
    operations->connect(a->wiring.id);
    EXPECT_EQ(retry(*a), (PanelRetryState{2, false})) << "the second failure counts again";
}

TEST_F(PanelOperationsTest, ConnectOnAnIdleSessionLeavesTheRetryStateAlone) {
    auto a = addSession();
    a->link.receiverIP.set("10.0.0.2");
    operations->connect(a->wiring.id);
    EXPECT_EQ(retry(*a), PanelRetryState{});
}

TEST_F(PanelOperationsTest, ALookupCountsAsStartedUntilItEndsWithoutADial) {
    auto a = addSession();
    a->link.receiverIP.set("10.0.0.2");
    a->setStatus(S::connectionFailed("refused"));
    lookupRunning = true;
    operations->connect(a->wiring.id);
    EXPECT_EQ(retry(*a), (PanelRetryState{0, true}));
    manual.advance(8);
    EXPECT_EQ(retry(*a), (PanelRetryState{0, true})) << "still looking";
    lookupRunning = false;
    manual.advance(PanelOperations::kLookupCheckSeconds);
    EXPECT_EQ(retry(*a), (PanelRetryState{1, false}));
    manual.runAll();
    EXPECT_EQ(retry(*a), (PanelRetryState{1, false})) << "counted once";
}

TEST_F(PanelOperationsTest, ALookupThatDialsIsNotAFailure) {
    auto a = addSession();
    a->link.receiverIP.set("10.0.0.2");
    a->setStatus(S::connectionFailed("refused"));
    lookupRunning = true;
    operations->connect(a->wiring.id);
    a->setStatus(S::connecting("10.0.0.2"));
    lookupRunning = false;
    manual.runAll();
    EXPECT_EQ(retry(*a).failedRetries, 0);
}

TEST_F(PanelOperationsTest, KeyboardMakesOneSessionDriveThisComputer) {
    auto a = addSession();
    auto b = addSession();
    a->link.isConnected.set(true);
    b->link.isConnected.set(true);
    f.service->setInputControlRole(InputControlRole::receiverMaster, a);
    b->pointer.inputControlRole.set(InputControlRole::off);
    modesSent.clear();
    operations->setToggle(b->wiring.id, "keyboard", true);
    EXPECT_EQ(a->pointer.inputControlRole.get(), InputControlRole::off);
    EXPECT_EQ(b->pointer.inputControlRole.get(), InputControlRole::receiverMaster);
    EXPECT_EQ(modesSent, (std::vector<std::string>{a->wiring.id, b->wiring.id})) << "both modes resent";
    operations->setToggle(b->wiring.id, "keyboard", false);
    EXPECT_EQ(b->pointer.inputControlRole.get(), InputControlRole::off) << "never the sender's own role";
    EXPECT_TRUE(openedSettings.empty());
}

TEST_F(PanelOperationsTest, KeyboardWithoutTrustOnlyOpensTheSettings) {
    auto a = addSession();
    a->pointer.inputControlRole.set(InputControlRole::off);
    trusted = false;
    operations->setToggle(a->wiring.id, "keyboard", true);
    EXPECT_EQ(a->pointer.inputControlRole.get(), InputControlRole::off);
    EXPECT_EQ(openedSettings, std::vector<TarnPermission>{TarnPermission::accessibility});
}

TEST_F(PanelOperationsTest, SoundPlaysOnTheIMacOnlyWithTheCaptureDevice) {
    auto a = addSession();
    a->sound.audioEnabled.set(false);
    a->sound.playSoundOnIMac.set(false);
    operations->setToggle(a->wiring.id, "sound", true);
    EXPECT_TRUE(a->sound.audioEnabled.get());
    EXPECT_FALSE(a->sound.playSoundOnIMac.get()) << "no capture device";
    captureDevice = true;
    operations->setToggle(a->wiring.id, "sound", false);
    EXPECT_FALSE(a->sound.audioEnabled.get());
    operations->setToggle(a->wiring.id, "sound", true);
    EXPECT_TRUE(a->sound.playSoundOnIMac.get());
}

TEST_F(PanelOperationsTest, ToneTogglesLeaveMatchingFirst) {
    auto a = addSession();
    a->tone.matchThisMacDisplayTone.set(true);
    operations->setToggle(a->wiring.id, "night", true);
    EXPECT_FALSE(a->tone.matchThisMacDisplayTone.get());
    EXPECT_TRUE(a->tone.nightShiftEnabled.get());
    operations->setToggle(a->wiring.id, "follow", true);
    EXPECT_TRUE(a->tone.matchThisMacDisplayTone.get());
    operations->setToggle(a->wiring.id, "pink", true);
    EXPECT_TRUE(a->tone.pinkEdgesEnabled.get());
}

TEST_F(PanelOperationsTest, LightControlsReachTheSession) {
    auto a = addSession();
    PanelActions actions;
    operations->fill(actions, [] {});
    actions.setBrightnessMode(a->wiring.id, LightMode::manual);
    actions.setBrightness(a->wiring.id, 0.25);
    EXPECT_DOUBLE_EQ(a->tone.brightness.get(), 0.25);
    actions.setBrightnessEditing(a->wiring.id, true);
    EXPECT_TRUE(a->tone.editingBrightness);
    actions.setVolume(a->wiring.id, 0.75);
    EXPECT_DOUBLE_EQ(a->sound.volume.get(), 0.75);
    actions.setColourMode(a->wiring.id, LightMode::manual);
    EXPECT_FALSE(a->tone.matchThisMacDisplayTone.get());
    actions.setColourMode(a->wiring.id, LightMode::match);
    EXPECT_TRUE(a->tone.matchThisMacDisplayTone.get());
}

TEST_F(PanelOperationsTest, ArrangementReachesTheDisplayModeChoice) {
    auto a = addSession();
    operations->setArrangement(a->wiring.id, PanelArrangement::imacOnly);
    operations->setArrangement(a->wiring.id, PanelArrangement::mirror);
    EXPECT_EQ(*f.modes, (std::vector<std::string>{a->wiring.id + ":" + std::string(toString(DisplayMode::imacOnly)),
                                                  a->wiring.id + ":" + std::string(toString(DisplayMode::mirror))}));
}

TEST_F(PanelOperationsTest, AddingTwiceAddsOneSessionAndOpensItsGuide) {
    int opened = 0;
    auto openApp = [&] { ++opened; };
    operations->addIMac(openApp);
    f.pump();
    operations->addIMac(openApp);
    f.pump();
    const auto sessions = f.service->sessions.get();
    ASSERT_EQ(sessions.size(), 1u);
    const std::optional<std::string> key = sessions[0]->wiring.pairingRecordID;
    EXPECT_EQ(guides, (std::vector<std::optional<std::string>>{key, key}));
    EXPECT_EQ(opened, 2);
}

TEST_F(PanelOperationsTest, SetupCheckAndHowItWorksPostToTheHomeWindow) {
    int opened = 0;
    operations->runSetupCheck("any id", [&] { ++opened; });
    EXPECT_EQ(requests->pending.get(), HomeRequests::Request(HomeRequests::SetupCheck{"any id"}));
    operations->showHowItWorks([&] { ++opened; });
    EXPECT_EQ(requests->pending.get(), HomeRequests::Request(HomeRequests::FirstRun{}));
    EXPECT_EQ(opened, 2);
}

TEST_F(PanelOperationsTest, AnIdNoLongerListedDoesNothing) {
    auto a = addSession();
    a->setStatus(S::connectionFailed("refused"));
    PanelActions actions;
    operations->fill(actions, [] {});
    const std::string gone = "00000000-0000-0000-0000-000000000000";
    actions.connect(gone);
    actions.disconnect(gone);
    actions.setToggle(gone, "keyboard", true);
    actions.setToggle(gone, "sound", true);
    actions.setArrangement(gone, PanelArrangement::mirror);
    actions.setVolume(gone, 0.1);
    actions.allowIMacInput(gone);
    f.pump();
    EXPECT_EQ(f.service->sessions.get().size(), 1u);
    EXPECT_EQ(retry(*a), PanelRetryState{});
    EXPECT_TRUE(f.modes->empty());
    EXPECT_TRUE(modesSent.empty());
    EXPECT_EQ(a->link.statusState.kind, S::Case::connectionFailed);
    actions.connect(a->wiring.id);
    EXPECT_EQ(retry(*a).failedRetries, 1) << "the record reaches the operations";
}

// The record's stop is the person's stop: the session tears down, reads idle,
// and the stream clock forgets its start at the next update.
TEST_F(PanelOperationsTest, DisconnectIsThePersonsStop) {
    auto a = addSession();
    a->link.isConnected.set(true);
    a->link.isStreaming.set(true);
    a->capture.firstPictureAt.set(1.0);
    StreamClock clock;
    clock.update(f.service->sessions.get(), 500);
    ASSERT_EQ(panelPhase(*a), PanelPhase::streaming);
    ASSERT_EQ(clock.startedAt(a->wiring.id), 500);
    testing::LogRecorder logs;
    PanelActions actions;
    operations->fill(actions, [] {});
    actions.disconnect(a->wiring.id);
    f.pump();
    EXPECT_TRUE(logs.contains("connect: teardown reason=sender_user_stop connected=true streaming=true"));
    EXPECT_EQ(panelPhase(*a), PanelPhase::idle);
    clock.update(f.service->sessions.get(), 501);
    EXPECT_EQ(clock.startedAt(a->wiring.id), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
