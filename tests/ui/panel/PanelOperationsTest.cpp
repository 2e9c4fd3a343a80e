// The panel's operations on the real service with stand-in ports: the retry
// count of a connect from the panel, taken right after the call, the quick
// toggles, the arrangement, the add-iMac flow and a session that has gone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/MonitorPacket.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/support/LogRecorder.hpp"
#include "ui/panel/PanelOperations.hpp"
#include "ui/panel/StreamClock.hpp"

namespace tarnwick {
namespace {

using S = DisplaySenderStatusState;

PanelRetryState retry(const DisplaySenderSession& s) { return s.link.panelRetryState.get(); }

// The real service over stand-in ports, and the operations on it.
struct OperationsRig {
    OperationsRig() {
        f.setup.ports.sendInputControlMode = [this](DisplaySenderSession& s) { modesSent.push_back(s.wiring.id); };
        // Auto-connect's lookup runs on: it dials nothing while the test looks.
        f.setup.ports.autoConnectLookup = [this](DisplaySenderSession& s) { lookups.push_back(s.wiring.id); };
        f.start(false);
        f.pump();
        PanelOperationPorts ports;
        ports.cableFacts = [this] { return cable; };
        ports.captureDevicePresent = [this] { return captureDevice; };
        ports.accessibilityTrusted = [this] { return trusted; };
        ports.openPermissionSettings = [this](TarnPermission p) { openedSettings.push_back(p); };
        ports.setupWalk.openGuide = [this](const std::optional<std::string>& key) { guides.push_back(key); };
        operations = PanelOperations::make(f.service, requests, std::move(ports));
    }
    std::shared_ptr<DisplaySenderSession> addSession(TransportKind kind = TransportKind::networkLink) {
        f.service->addSession(kind);
        f.pump();
        return f.service->sessions.get().back();
    }

    testing::ServiceFixture f;
    std::shared_ptr<HomeRequests> requests = std::make_shared<HomeRequests>();
    std::shared_ptr<PanelOperations> operations;
    CableFacts cable;
    bool captureDevice = false;
    bool trusted = true;
    std::vector<std::string> lookups;
    std::vector<TarnPermission> openedSettings;
    std::vector<std::optional<std::string>> guides;
    std::vector<std::string> modesSent;
};

class PanelOperationsTest : public ::testing::Test, protected OperationsRig {};

// A network iMac is dialled on its own link, which the stand-in refuses at
// once: the attempt never started and fails at once.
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

// Whatever comes after the call, a retry that has not started connecting
// right after it counts as failed there and then: a lookup of auto-connect
// still running included. One that started is left to the session.
TEST_F(PanelOperationsTest, ARetryThatHasNotStartedRightAfterTheCallFailsAtOnce) {
    struct Case {
        const char* name;
        TransportKind kind;
        bool troubled, cableIssue, dials;
        PanelRetryState after;
        size_t lookups;
    } cases[] = {
        {"a problem on the cable, auto-connect looking", TransportKind::thunderboltBridge, true, false, false, {1, false}, 1},
        {"a cable issue, auto-connect looking", TransportKind::thunderboltBridge, false, true, false, {1, false}, 1},
        {"a problem on the network, dialled", TransportKind::networkLink, true, false, true, {0, true}, 0},
        {"no trouble, auto-connect looking", TransportKind::thunderboltBridge, false, false, false, {0, false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationsRig rig;
        auto a = rig.addSession(c.kind);
        ASSERT_EQ(a->link.transportKind.get(), c.kind);
        a->link.receiverIP.set("10.0.0.2");
        a->link.localInterfaceIP.set("10.0.0.1");
        if (c.dials) a->link.testDial = [] {};  // the dial starts and waits for its link
        if (c.troubled) a->setStatus(S::connectionFailed("refused"));
        if (c.cableIssue) {
            // An iMac on the cable whose bridge is down.
            rig.cable.cable.peers = {"D1"};
            rig.cable.settled = true;
        }
        ASSERT_EQ(cableIssue(*rig.f.service, *a, rig.cable).has_value(), c.cableIssue);
        rig.operations->connect(a->wiring.id);
        EXPECT_EQ(retry(*a), c.after);
        EXPECT_EQ(rig.lookups.size(), c.lookups);
        EXPECT_EQ(isConnectingByStatus(*a), c.dials) << "a network iMac is still dialled";
        rig.f.pump();
        EXPECT_EQ(retry(*a), c.after) << "counted once, right after the call";
    }
}

// The keyboard toggle changes its own session's role and nothing else, and
// applies that session's settings again shortly after.
TEST_F(PanelOperationsTest, KeyboardSetsThisSessionsRoleAndAppliesItsSettings) {
    auto a = addSession();
    auto b = addSession();
    a->link.isConnected.set(true);
    b->link.isConnected.set(true);
    a->pointer.inputControlRole.set(InputControlRole::receiverMaster);
    b->pointer.inputControlRole.set(InputControlRole::off);
    operations->setToggle(b->wiring.id, "keyboard", true);
    EXPECT_EQ(b->pointer.inputControlRole.get(), InputControlRole::receiverMaster);
    EXPECT_EQ(a->pointer.inputControlRole.get(), InputControlRole::receiverMaster) << "the other session is left alone";
    EXPECT_TRUE(b->link.applySettingsWork) << "its settings are applied again";
    EXPECT_FALSE(a->link.applySettingsWork);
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

// The record's open-Halvane asks the session's iMac: to calibrate when its
// profile says so, else to open the app; nothing without the app.
TEST_F(PanelOperationsTest, OpenHalvaneAsksTheIMac) {
    struct Row {
        std::optional<int> calibrationVersion;
        bool hasHalvane;
        const char* want;  // the request sent, or nothing
    };
    const Row rows[] = {
        {1, true, R"({"halvaneCommand":"calibrate","halvaneCommandVersion":1})"},
        {std::nullopt, true, R"({"lightControlVersion":2,"openHalvane":true})"},
        {1, false, nullptr},
    };
    PanelActions actions;
    operations->fill(actions, [] {});
    ASSERT_TRUE(actions.openHalvane);
    for (const Row& row : rows) {
        auto a = addSession();
        auto connection = std::make_shared<testing::RecordingConnection>();
        a->link.connection = connection;
        a->link.isConnected.set(true);
        MonitorDisplayProfile profile;
        profile.lightControlVersion = 2;
        profile.halvaneCalibrationVersion = row.calibrationVersion;
        a->receiver.activeProfile = profile;
        a->receiver.receiverHasHalvane.set(row.hasHalvane);
        actions.openHalvane(a->wiring.id);
        std::vector<nlohmann::json> sent;
        for (Bytes bytes : connection->sent)
            while (auto packet = nextMonitorPacket(bytes, true))
                if (packet->type == MonitorPacketType::displayTweaks)
                    sent.push_back(nlohmann::json::parse(std::string(packet->payload.begin(), packet->payload.end())));
        if (!row.want) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u) << row.want;
            EXPECT_EQ(sent[0], nlohmann::json::parse(row.want));
        }
        for (const auto& completion : std::exchange(connection->completions, {})) completion.complete(std::nullopt);
        a->link.connection.reset();
    }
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
    actions.openHalvane(gone);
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
