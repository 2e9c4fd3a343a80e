// The session without a network: connect guards and bookkeeping, the no-op
// teardown, the hello, diagnostics texts and the path watch's decisions.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/pairing/MemorySecrets.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

// Sessions here have no connection unless a test puts one in. An attempt to connect ends in
// testDial, so dials_ shows whether it got past all the guards, and delays pass only when the
// pumped main queue is advanced.
class SessionUnit : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        // Asked afresh on each call, so a test can take an address away from a running session by
        // changing interfaces_.
        host_.interfaces = [this] { return interfaces_; };
    }
    // Runs out timers left on the shared queue while the fixture, which the hooks point to, still
    // exists.
    void TearDown() override { MainQueue::pumped()->advance(10.0); }

    std::shared_ptr<DisplaySenderSession> makeSession() {
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        // Under the optional policy an attempt reaches the dial without a pairing; tests of the
        // mandatory policy change this afterwards.
        session->pairing.pairingPolicy = PairingPolicy::optional;
        // Both addresses are needed before connect() does anything. The local one is also the
        // address of bridge0 in interfaces_, so the link looks present until a test removes it.
        session->link.receiverIP.set("169.254.1.2");
        session->link.localInterfaceIP.set("169.254.1.1");
        // Takes the place of the network dial and makes no connection, which is why a second
        // connect() can start a new attempt.
        session->link.testDial = [this] { ++dials_; };
        return session;
    }

    // The host holds a raw pointer to the monitor, so the monitor is declared first and destroyed
    // last.
    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::vector<ConnectionDiagnostics::LocalInterface> interfaces_{{"bridge0", "169.254.1.1"}};
    int dials_ = 0;
};

TEST_F(SessionUnit, FreshSessionIsReadyAndDisconnected) {
    auto session = makeSession();
    EXPECT_EQ(session->link.statusState.kind, Case::ready);
    EXPECT_EQ(session->link.statusText.get(), host_.localization->text("sender.status.ready", DisplaySenderLanguage::english));
    EXPECT_FALSE(session->link.isConnected.get());
    // A session that has only been made has nothing to wind down.
    EXPECT_FALSE(session->hasLiveWork());
}

TEST_F(SessionUnit, ConnectWithoutAddressesChangesNothing) {
    // One address is missing in each round, first the receiver's and then the local one.
    for (auto [receiver, local] : std::vector<std::pair<std::string, std::string>>{{"", "169.254.1.1"}, {"169.254.1.2", ""}}) {
        auto session = makeSession();
        session->link.receiverIP.set(receiver);
        session->link.localInterfaceIP.set(local);
        session->connect();
        EXPECT_EQ(session->link.statusState.kind, Case::ready);
    }
    // Looked at once for both rounds, since dials_ adds up over all sessions of the test.
    EXPECT_EQ(dials_, 0);
}

TEST_F(SessionUnit, EveryConnectGetsItsOwnHealthIDAndSecureSession) {
    auto session = makeSession();
    session->connect();
    EXPECT_EQ(session->link.statusState, DisplaySenderStatusState::connecting("169.254.1.2"));
    const auto firstID = session->wiring.healthSessionID;
    // Holding this pointer keeps the first secure session alive after the second connect replaces
    // it. Its closed transport can then be checked, and the new session cannot happen to get the
    // same address.
    const auto firstSecure = session->pairing.secureSession;
    session->connect();  // no connection was made (test dial): a second attempt runs
    EXPECT_EQ(dials_, 2);
    EXPECT_NE(session->wiring.healthSessionID, firstID);
    EXPECT_NE(session->pairing.secureSession, firstSecure);
    // The attempt that was given up must not leave an open transport behind.
    EXPECT_TRUE(firstSecure->transport().isClosed());
}

// With pairing on, a connect reads the coordinator's snapshot and never makes
// an identity. A pairing that cannot be read ends the attempt without a dial:
// under the mandatory policy with the keychain's block, with pairing on by
// the setting only with the failure's plain description and no block.
TEST_F(SessionUnit, WithPairingOnAConnectReadsTheSnapshotAndAFailureEndsTheAttempt) {
    // The setting is on for every row; the rows differ in policy, in what is stored and in whether
    // the store can be read.
    host_.standardDefaults->set(kPairingDefaultsKey, true);
    const Bytes receiverKey(32, 0x5a);
    using F = PairingStoreFailure::Case;
    const struct {
        const char* name;
        bool mandatory, pinned, identity, storeFails;
        // Empty where the attempt is expected to reach the dial.
        std::optional<F> failure;
        // Read only for failures without the mandatory policy. There, null means that the words
        // are not fixed and must merely not be empty.
        const char* status;  // the setting's plain status, where the attempt fails
    } cases[] = {
        {"no pin", false, false, false, false, std::nullopt, ""},
        {"a pin and the identity", false, true, true, false, std::nullopt, ""},
        {"a pin without the identity", false, true, false, false, F::identityMissing, "invalidState"},
        {"a keyring that cannot be read", false, true, true, true, F::keychainLocked, nullptr},
        {"mandatory: no pin", true, false, false, false, std::nullopt, ""},
        {"mandatory: a pin and the identity", true, true, true, false, std::nullopt, ""},
        {"mandatory: a pin without the identity", true, true, false, false, F::identityMissing, ""},
        {"mandatory: a keyring that cannot be read", true, true, true, true, F::keychainLocked, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto secrets = std::make_shared<MemorySecrets>();
        PairingCoordinator coordinator(secrets);
        // The host points to a coordinator that lives for this round only, so the pointer is set
        // back before the round ends.
        host_.pairingCoordinator = &coordinator;
        auto session = makeSession();
        if (c.mandatory) session->pairing.pairingPolicy = PairingPolicy::mandatory;
        // The pin has to be stored under the record ID this session looks up, so the ID is read
        // from the session.
        const std::string record = session->wiring.pairingRecordID;
        if (c.pinned) coordinator.pin(record, receiverKey, "Studio", 1.0e9);
        // Asking the coordinator makes the identity where none exists. If that failed, std::get
        // would throw and end the test here instead of giving a wrong result later.
        if (c.identity) std::get<NoiseKeyPair>(coordinator.identity());
        // The store fails only during the connect: the pin and identity are written before it, and
        // the stored items are looked at after it.
        secrets->failing = c.storeFails;
        const int dialsBefore = dials_;
        session->connect();
        secrets->failing = false;
        if (c.failure) {
            const auto failure = PairingStoreFailure::of(*c.failure);
            EXPECT_EQ(dials_, dialsBefore) << "no dial";
            EXPECT_EQ(session->link.statusState.kind, Case::connectionFailed);
            if (c.mandatory) {
                // Under the mandatory policy the failure shows twice, as the block and as the
                // failure it came from, and both must name the same case.
                EXPECT_EQ(session->pairing.pairingBlock.get(), std::optional(PairingBlock::keychain(failure)));
                EXPECT_EQ(session->pairing.pairingFailure, std::optional(failure));
            } else {
                EXPECT_FALSE(session->pairing.pairingBlock.get()) << "the block is the mandatory policy's";
                if (c.status) EXPECT_EQ(session->link.statusState.text, c.status);
                else EXPECT_FALSE(session->link.statusState.text.empty()) << "the failure's own words";
            }
        } else {
            EXPECT_EQ(dials_, dialsBefore + 1);
            EXPECT_FALSE(session->pairing.pairingBlock.get());
            EXPECT_EQ(session->pairing.pairingPin.has_value(), c.pinned);
            // In the rows that dial, pin and identity are either both stored or both missing, so
            // one flag stands for both.
            EXPECT_EQ(session->pairing.pairingIdentity.has_value(), c.pinned);
            EXPECT_EQ(session->pairing.pairingSettings.pairing, c.mandatory || c.pinned)
                << "the setting alone asks for a secure link only to a pinned receiver";
        }
        // This covers the failing rows too: a pin without an identity must still have none after
        // the attempt, because a new one would not be the identity the receiver was paired with.
        EXPECT_EQ(secrets->items.contains(std::string(kIdentityAccount)), c.identity) << "no identity made at a connect";
        // The session goes before the coordinator it may use, and the host then points to the
        // shared one again.
        session.reset();
        host_.pairingCoordinator = &PairingCoordinator::shared();
    }
}

TEST_F(SessionUnit, TeardownWithoutStatusOnAnIdleSessionOnlyRunsTheCompletion) {
    LogRecorder log;
    auto session = makeSession();
    bool completed = false;
    // With no status to set and nothing running, the completion runs before the call returns, and
    // the attempt neither counts as a teardown nor is logged.
    session->teardown(std::nullopt, false, "sender_internal_stop", false, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(session->link.teardownCount, 0);
    EXPECT_FALSE(log.contains("connect: teardown"));
    // Naming a status is enough to make it a real teardown, even though the session is just as
    // idle as before.
    session->teardown(DisplaySenderStatusState::stopped(), false, "sender_user_stop", false, {});
    EXPECT_EQ(session->link.teardownCount, 1);
    EXPECT_EQ(session->link.statusState.kind, Case::stopped);
}

TEST_F(SessionUnit, TeardownStopsThePipelineAndKeepsNothingOfTheLink) {
    auto session = makeSession();
    // The test keeps its own pointer, so it can look at the pipeline after the session has let go
    // of it.
    auto pipeline = std::make_shared<VideoPipelineStandIn>();
    session->capture.pipeline = pipeline;
    // Set only so that its removal can be seen: an observer left in place could still be called
    // for a session that has ended.
    pipeline->setMotionObserver([] {});
    session->link.firstHello = Bytes{1, 2};
    session->pairing.pairAgainExpectedKey = Bytes{9};
    session->link.captureDisplayText.set("Display 7");
    session->live.liveMetrics->senderFPS.set(60);
    session->teardown(std::nullopt, false, "sender_internal_stop", false, {});
    EXPECT_EQ(session->link.captureDisplayText.get(),
              host_.localization->text("sender.capture_display.na", DisplaySenderLanguage::english));
    // The last rate must not stay on show once nothing is being sent.
    EXPECT_EQ(session->live.liveMetrics->senderFPS.get(), 0);
    // Exactly once: stopping twice would count here as well.
    EXPECT_EQ(pipeline->stops, 1);
    EXPECT_FALSE(pipeline->motionObserver);
    EXPECT_FALSE(session->capture.pipeline);
    EXPECT_TRUE(session->link.firstHello.empty());
    EXPECT_TRUE(session->pairing.pairAgainExpectedKey) << "kept for every reason but the user's stop";
    // No restart was asked for in this test, so the ticket comes from the teardown itself.
    EXPECT_EQ(session->capture.captureRestarts.newestTicket, 1u);
}

TEST_F(SessionUnit, SendControlWithoutConnectionDropsThePacket) {
    auto session = makeSession();
    EXPECT_NO_THROW(session->sendControl(Bytes{0, 0, 0, 1, 0x30}));
    // With no connection the packet is dropped without touching the secure session, so the next
    // attempt is not spoiled by it.
    EXPECT_FALSE(session->pairing.secureSession->transport().isClosed());
}

TEST_F(SessionUnit, OnlyTheFirstHelloOfALinkIsKept) {
    auto session = makeSession();
    session->sendHello();
    // The hello is kept even though no connection is there to carry it.
    const Bytes first = session->link.firstHello;
    ASSERT_FALSE(first.empty());
    // Changes what a new hello would say. If the second one replaced the first, the bytes would
    // differ and the language read back would be German, not "en".
    session->capture.language.set(DisplaySenderLanguage::german);
    session->sendHello();
    EXPECT_EQ(session->link.firstHello, first);
    EXPECT_EQ(MonitorHelloReceiver::fromJson(first).uiLanguage, "en");
}

TEST_F(SessionUnit, DialDiagnosticsNameWhatIsKnown) {
    auto session = makeSession();
    // The interface has no name yet, so the bracketed name after the local address is left out
    // altogether.
    EXPECT_EQ(session->dialDiagnostics(std::nullopt), "dialed 169.254.1.2:54321 from 169.254.1.1 [thunderboltBridge]");
    session->link.connectInterfaceName = "bridge0";
    session->link.transportKind.set(TransportKind::usbCable);
    EXPECT_EQ(session->dialDiagnostics(std::string("waiting(x)")),
              "dialed 169.254.1.2:54321 from 169.254.1.1 (bridge0) [usbCable] \u2014 last network state: waiting(x)");
    // An empty network state counts as none: the text ends after the transport, with no dash and
    // no empty remainder.
    EXPECT_EQ(session->dialDiagnostics(std::string()), "dialed 169.254.1.2:54321 from 169.254.1.1 (bridge0) [usbCable]");
}

TEST_F(SessionUnit, HelloFollowsPresetLanguageAndPairing) {
    auto session = makeSession();
    session->capture.capturePreset.set(DisplayCapturePreset::crisp2160p60);
    session->capture.language.set(DisplaySenderLanguage::chinese);
    session->pairing.pairingSettings.pairing = true;
    // The hello is built from the session's values at the time of the call, so the changes below
    // need a second one.
    auto hello = session->makeHello();
    EXPECT_EQ(hello.codec, "HEVC");
    EXPECT_EQ(hello.uiLanguage, "zh");
    // The name of the source follows the chosen language too, not only the language code.
    EXPECT_EQ(hello.captureSource, host_.localization->text("sender.source.desktop_mirror", DisplaySenderLanguage::chinese));
    EXPECT_EQ(hello.pairing, 2);
    EXPECT_EQ(hello.pairingAES, 1);
    session->capture.capturePreset.set(DisplayCapturePreset::standard1440p);
    session->pairing.pairingSettings.pairing = false;
    hello = session->makeHello();
    EXPECT_EQ(hello.codec, "H.264");
    // With pairing off the field is absent, not zero.
    EXPECT_FALSE(hello.pairing);
}

TEST_F(SessionUnit, PathUpdatesWhileIdleOnlyRememberThePath) {
    auto session = makeSession();
    session->handleLinkPathUpdate({LinkPathUpdate::Status::unsatisfied, false});
    // A drop of the path matters only to a running session; here it changes nothing but the
    // remembered state.
    EXPECT_EQ(session->link.teardownCount, 0);
    EXPECT_FALSE(session->link.generalPathWasUp);
    session->handleLinkPathUpdate({LinkPathUpdate::Status::satisfied, false});
    EXPECT_TRUE(session->link.generalPathWasUp);
}

TEST_F(SessionUnit, PathChangesWhileStreaming) {
    struct Row {
        const char* name;
        TransportKind kind;
        // Whether bridge0 still holds the session's local address when the general path drops. It
        // decides for the bridge; a network link ends even with the address still there.
        bool keepsAddress;
        bool ends;
    };
    const std::vector<Row> rows{
        {"bridge keeps its address while the general path drops", TransportKind::thunderboltBridge, true, false},
        {"bridge address gone", TransportKind::thunderboltBridge, false, true},
        {"network link whose path drops", TransportKind::networkLink, true, true},
    };
    for (const auto& row : rows) {
        auto session = makeSession();
        session->link.transportKind.set(row.kind);
        session->link.connectInterfaceName = "bridge0";
        session->setStreaming(true);
        // The path is reported as up first, so that the second report is a change from up to down.
        session->handleLinkPathUpdate({LinkPathUpdate::Status::satisfied, false});
        interfaces_ = row.keepsAddress ? std::vector<ConnectionDiagnostics::LocalInterface>{{"bridge0", "169.254.1.1"}}
                                       : std::vector<ConnectionDiagnostics::LocalInterface>{};
        session->handleLinkPathUpdate({LinkPathUpdate::Status::unsatisfied, false});
        // A session that ends here also records that the path was the reason.
        EXPECT_EQ(session->link.stoppedForLinkPathChange, row.ends) << row.name;
        EXPECT_EQ(session->link.isStreaming.get(), !row.ends) << row.name;
        // The next row starts its session with the address present again.
        interfaces_ = {{"bridge0", "169.254.1.1"}};
    }
}

TEST_F(SessionUnit, LiftedPolicyDenialReconnectsAfterAPause) {
    LogRecorder log;
    auto session = makeSession();
    session->setStreaming(true);
    // The second value says that policy denies the link. It turns the drop into the vpnBlocked
    // status and ends the streaming.
    session->handleLinkPathUpdate({LinkPathUpdate::Status::unsatisfied, true});
    EXPECT_EQ(session->link.statusState.kind, Case::vpnBlocked);
    EXPECT_TRUE(session->link.isCableLinkDeniedByPolicy.get());
    EXPECT_FALSE(session->link.isStreaming.get());
    // The path is up again but still denied, so nothing may be dialled yet.
    session->handleLinkPathUpdate({LinkPathUpdate::Status::satisfied, true});
    EXPECT_EQ(dials_, 0) << "still denied";
    session->handleLinkPathUpdate({LinkPathUpdate::Status::satisfied, false});
    EXPECT_TRUE(log.contains("[auto] reconnecting to apply VD refresh"));
    // The session stands as stopped during the pause before it dials again.
    EXPECT_EQ(session->link.statusState.kind, Case::stopped);
    // The pause lies between 0.6 s and 0.8 s: no dial at the first, one at the second.
    MainQueue::pumped()->advance(0.6);
    EXPECT_EQ(dials_, 0);
    MainQueue::pumped()->advance(0.2);
    EXPECT_EQ(dials_, 1);
}

TEST_F(SessionUnit, ApplySettingsOnlyWhileConnectedOrStreaming) {
    auto session = makeSession();
    session->scheduleApplySettings();
    // A fresh session has no settings to apply to a running stream, so no work is scheduled that
    // could reconnect it later.
    EXPECT_FALSE(session->link.applySettingsWork);
}

}  // namespace

namespace {

TEST_F(SessionUnit, VirtualDisplayRefreshTakesOverrideThenConfigurationThenPreset) {
    std::optional<double> configured;
    // Reads the variable by reference, so one session serves all rows.
    host_.neighbours.autoConfig.virtualDisplayRefresh = [&] { return configured; };
    auto session = makeSession();
    struct Row {
        std::optional<const char*> environment;
        std::optional<double> configured;
        double expected;
    };
    // A configured 120 is used, while 0 and 250 are not usable and give the preset's 60. An
    // override of "75" wins over 120. An override of "300" is not usable either, and the result is
    // 60, not the configured 120: a bad override does not hand over to the configuration.
    const std::vector<Row> rows{
        {std::nullopt, std::nullopt, 60},  {std::nullopt, 120.0, 120}, {std::nullopt, 0.0, 60},
        {std::nullopt, 250.0, 60},         {"300", 120.0, 60},          {"75", 120.0, 75},
    };
    for (const auto& row : rows) {
        // The variable belongs to the whole process, so it is set or removed for each row and
        // removed again at the end.
        if (row.environment) {
            Environment::set("TK_VD_HZ", *row.environment);
        } else {
            Environment::unset("TK_VD_HZ");
        }
        configured = row.configured;
        EXPECT_EQ(session->virtualDisplayRefreshHz(), row.expected)
            << row.environment.value_or("-") << " / " << row.configured.value_or(-1);
    }
    Environment::unset("TK_VD_HZ");
}

TEST_F(SessionUnit, UserStopSuspendsAutomaticReconnectionUnlessIMacOnlyHolds) {
    std::vector<std::string> calls;
    host_.neighbours.automation.suspendAutomaticReconnection = [&](const std::string& reason) { calls.push_back(reason); };
    host_.neighbours.automation.userStoppedSession = [&](const std::string&) { calls.push_back("auto-connect told"); };
    bool restores = false;
    host_.neighbours.builtIn.iMacOnlyInForce = [] { return true; };
    // Answers whether iMac-only could be turned off. The variable is read on each call, so the
    // same session sees it refuse first and agree later.
    host_.neighbours.builtIn.turnIMacOnlyOff = [&](const std::string&) { return restores; };
    auto session = makeSession();
    session->stopByUser(false, {});
    // While iMac-only cannot be turned off, the stop does nothing at all: no suspension, no word
    // to auto-connect and no change of status.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(session->link.statusState.kind, Case::ready);
    restores = true;
    session->stopByUser(false, {});
    // The order is part of the check: reconnection is suspended before auto-connect hears of the
    // stop.
    EXPECT_EQ(calls, (std::vector<std::string>{"the user stopped the session", "auto-connect told"}));
    EXPECT_EQ(session->link.statusState.kind, Case::stopped);
}

TEST_F(SessionUnit, DisplayNameFallsBackToTheModelFamilyThenTheAddress) {
    auto session = makeSession();
    // The spaces and the line break must not appear in the name.
    session->link.receiverIP.set("  169.254.1.2\n");
    EXPECT_EQ(session->receiverDisplayName(), "169.254.1.2");
    MonitorDisplayProfile profile;
    // A profile with a model but no computer name: "iMac20,1" is cut down to the family, "iMac".
    profile.capability = PairCapability{};
    profile.capability->model = "iMac20,1";
    session->receiver.activeProfile = profile;
    EXPECT_EQ(session->receiverDisplayName(), "iMac");
    // A computer name in the profile goes before the model.
    session->receiver.activeProfile->computerName = "Studio iMac";
    EXPECT_EQ(session->receiverDisplayName(), "Studio iMac");
}

// Three conditions have to hold together, and each is taken away in turn while the other two
// stand. The session stays the same throughout, so the answer is worked out anew on each call, the
// environment variable included.
TEST_F(SessionUnit, WatchOnTheIMacIsActiveOnlyWhileSwitchedOnLinkedAndHoldingTheCapture) {
    bool holds = true;
    host_.neighbours.watchCapture.holdsSession = [&holds] { return holds; };
    auto session = makeSession();
    session->link.isConnected.set(true);
    ::unsetenv("TK_WATCH_ON_IMAC");
    EXPECT_FALSE(session->isWatchOnIMacActive()) << "switched off";
    ::setenv("TK_WATCH_ON_IMAC", "1", 1);
    EXPECT_TRUE(session->isWatchOnIMacActive());
    session->link.isConnected.set(false);
    EXPECT_FALSE(session->isWatchOnIMacActive()) << "no link";
    session->link.isConnected.set(true);
    holds = false;
    EXPECT_FALSE(session->isWatchOnIMacActive()) << "no episode holds the capture";
    ::unsetenv("TK_WATCH_ON_IMAC");
}

TEST_F(SessionUnit, DisplayNameIsTheDiscoveredReceiversOwnNameFirst) {
    DiscoveredReceiver found;
    found.serviceName = "Tarnwick Receiver";
    found.preferredIP = "192.168.1.20";
    found.hostName = "kitchen-imac.local.";
    // Hands out a copy of found as it is at each call, so the edits further down reach the session
    // without a new one.
    host_.neighbours.settings.discoveredReceivers = [&found] { return std::vector<DiscoveredReceiver>{found}; };
    auto session = makeSession();
    session->link.receiverIP.set("192.168.1.20");
    MonitorDisplayProfile profile;
    profile.computerName = "Studio iMac";
    session->receiver.activeProfile = profile;
    found.receiverName = "Kitchen iMac";
    // The profile's computer name is present as well and has to give way.
    EXPECT_EQ(session->receiverDisplayName(), "Kitchen iMac");
    found.receiverName.clear();  // a receiver that announces no name of its own
    EXPECT_EQ(session->receiverDisplayName(), "Studio iMac");
    session->receiver.activeProfile.reset();
    // With neither an announced name nor a profile, the host name is used without its ".local."
    // ending, and not the service name.
    EXPECT_EQ(session->receiverDisplayName(), "kitchen-imac");
    // The discovered receiver is matched by its address, so none of its names may be used for
    // another one.
    session->link.receiverIP.set("192.168.1.99");  // another receiver's address: not this one
    EXPECT_EQ(session->receiverDisplayName(), "192.168.1.99");
}

}  // namespace

namespace {

// Takes apart what a connection was given, in the order of sending. Each sent buffer is read by
// itself, so a packet spread over two sends would not be put together.
std::vector<MonitorPacket> packetsOf(const tarnwick::testing::RecordingConnection& connection) {
    std::vector<MonitorPacket> out;
    for (const auto& bytes : connection.sent) {
        // A copy, because nextMonitorPacket takes each packet off the front of the buffer and the
        // connection is const. The loop ends when no whole packet is left.
        Bytes buffer = bytes;
        while (auto packet = nextMonitorPacket(buffer, false)) out.push_back(*packet);
    }
    return out;
}

TEST_F(SessionUnit, BeforeTheHandshakeOnlyTheHelloLeaves) {
    auto session = makeSession();
    auto connection = std::make_shared<tarnwick::testing::RecordingConnection>();
    session->link.connection = connection;
    // A secure session whose handshake has not taken place, since nobody answers on the recording
    // connection.
    session->pairing.secureSession = SecureSession::make(true);
    session->sendControl(makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{\"sequence\":1}")));
    session->sendHello();
    auto packets = packetsOf(*connection);
    // The heartbeat was sent first, so one packet means that it was dropped and not held back to
    // follow the hello.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, MonitorPacketType::helloReceiver);
    // Dropping it is normal at this stage and must not cost the connection.
    EXPECT_EQ(connection->cancels, 0);
}

TEST_F(SessionUnit, ClosedSecureTransportCancelsTheConnection) {
    auto session = makeSession();
    auto connection = std::make_shared<tarnwick::testing::RecordingConnection>();
    session->link.connection = connection;
    // The transport is closed while the connection still stands, so the hello fails at the secure
    // layer.
    session->pairing.secureSession->transport().close();
    session->sendHello();
    // Nothing goes out past the closed transport, and the connection is cancelled instead of
    // staying open without use.
    EXPECT_TRUE(connection->sent.empty());
    EXPECT_EQ(connection->cancels, 1);
}

TEST_F(SessionUnit, DisplayToneLeavesOutWhatIsNotKnown) {
    auto session = makeSession();
    auto connection = std::make_shared<tarnwick::testing::RecordingConnection>();
    session->link.connection = connection;
    session->receiver.receiverSupportsPinkEdges.set(true);
    // Pink edges as the iMac reported them: on, but not settled and not sent.
    session->tone.adoptingReportedTweaks = true;
    // Set while adoptingReportedTweaks is up, so the change is taken as the iMac's report and is
    // not sent back to it.
    session->tone.pinkEdgesEnabled.set(true);
    session->tone.adoptingReportedTweaks = false;
    session->sendDisplayTone(std::nullopt);  // matching on, no matched tone, pink edges not settled
    // The matched strength of 0.4 and the warmth offset of 0.25 add up to the 0.65 expected in the
    // second packet.
    session->tone.lastMatchedDisplayTone = DisplayToneState{true, false, 0.4};
    session->tone.warmthOffset.set(0.25);
    session->tone.pinkEdgesSettled = true;
    session->sendDisplayTone(std::nullopt);
    // A strength given by the caller goes out as it is: 0.1, without the offset.
    session->sendDisplayTone(0.1);
    auto packets = packetsOf(*connection);
    // One packet for each of the three calls, so changing the fields in between sent nothing by
    // itself.
    ASSERT_EQ(packets.size(), 3u);
    auto first = MonitorDisplayTweaks::fromJson(packets[0].payload);
    EXPECT_EQ(packets[0].type, MonitorPacketType::displayTweaks);
    // What is not known is left out and not sent as zero or false, which the iMac could not tell
    // from a real setting.
    EXPECT_FALSE(first.nightShiftStrength);
    EXPECT_FALSE(first.pinkEdges);
    auto second = MonitorDisplayTweaks::fromJson(packets[1].payload);
    EXPECT_EQ(second.nightShiftStrength, 0.65);
    EXPECT_EQ(second.pinkEdges, true);
    EXPECT_EQ(MonitorDisplayTweaks::fromJson(packets[2].payload).nightShiftStrength, 0.1);
}

}  // namespace
