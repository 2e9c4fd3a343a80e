// The session against the receiver peer over a real link: the dial from
// bridge0, the hello, time-outs and refusals, the user's stop, and the first
// pairing with mandatory pairing.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using Case = DisplaySenderStatusState::Case;
const std::string kDiagnostics = "dialed 169.254.1.2:54321 from 169.254.1.1 (bridge0) [thunderboltBridge]";

std::vector<Case> statusKinds(const std::vector<DisplaySenderStatusState>& states) {
    std::vector<Case> out;
    for (auto& s : states) out.push_back(s.kind);
    return out;
}

size_t indexOf(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return lines.size();
}

class SessionLink : public SessionLinkFixture {
protected:
    // Every status the session publishes, in order.
    Subscription recordStatuses(DisplaySenderSession& session) {
        return session.link.statusText.subscribe([this, &session](const std::string&) { statuses_.push_back(session.link.statusState); });
    }
    std::vector<DisplaySenderStatusState> statuses_;

    // The peer heartbeats, then falls silent: from a moment on every packet
    // of the link is dropped at its end, as when the iMac's network or power
    // goes. Heard from, the link lives; silent, it ends as a dropped link
    // within seven seconds of the session's clock, long before TCP would.
    void aSilentReceiverEndsTheLink(bool offMain) {
        ASSERT_TRUE(startPeer());
        LogRecorder log;
        auto session = makeSession();
        session->connect();
        session->link.readInputOffMain = offMain;
        ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && session->link.silence->isBounding(); }, 6.0))
            << "no heartbeat from the peer\n" << peer_->log();
        EXPECT_EQ(session->link.inputOffMainActive, offMain);
        for (int i = 0; i < 10; ++i) {
            pumpFor(1.0);
            advance(1.0);
        }
        ASSERT_TRUE(session->link.connection) << "a receiver heard from lost its link";
        if (!shellPeer("nft add table inet tksilent") ||
            !shellPeer("nft 'add chain inet tksilent in { type filter hook input priority 0; policy drop; }'") ||
            !shellPeer("nft 'add chain inet tksilent out { type filter hook output priority 0; policy drop; }'"))
            GTEST_SKIP() << "nftables is not usable here";
        int seconds = 0;
        for (; seconds < 12 && session->link.connection; ++seconds) {
            pumpFor(0.3);
            advance(1.0);
        }
        EXPECT_FALSE(session->link.connection) << "the silent link is still up";
        EXPECT_GE(seconds, 5);
        EXPECT_LE(seconds, 8);
        EXPECT_TRUE(log.contains("connect: nothing heard from 169.254.1.2 for 6 s: the link is taken as dropped"))
            << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("connect: inbound stream ended \u2014 POSIX error 110 (Connection timed out)"));
        EXPECT_TRUE(log.contains("connect: teardown reason=sender_internal_stop connected=true"));
        EXPECT_EQ(session->link.statusState.kind, Case::connectionClosed);
        EXPECT_FALSE(session->link.isConnected.get());
    }
};

TEST_F(SessionLink, ASilentReceiverEndsTheLinkReadOnTheMainQueue) { aSilentReceiverEndsTheLink(false); }
TEST_F(SessionLink, ASilentReceiverEndsTheLinkReadOffTheMainQueue) { aSilentReceiverEndsTheLink(true); }

TEST_F(SessionLink, DialsFromBridgeAndOpensWithTheHello) {
    ASSERT_TRUE(startPeer());
    LogRecorder log;
    auto session = makeSession();
    auto s = recordStatuses(*session);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return !peer_->wireKinds().empty() && session->link.isConnected.get(); }));
    EXPECT_TRUE(log.contains("connect: dialing 169.254.1.2%bridge0:54321 from 169.254.1.1 (bridge0) transport=thunderboltBridge"));
    EXPECT_EQ(peer_->lastClientAddress(), kLocalIP);
    ASSERT_EQ(peer_->wireKinds().front(), monitorPacketCode(MonitorPacketType::helloReceiver));
    auto hello = MonitorHelloReceiver::fromJson(session->link.firstHello);
    EXPECT_EQ(hello.senderName, "Test Mac");
    EXPECT_EQ(hello.uiLanguage, "en");
    EXPECT_EQ(hello.capturePreset, "Standard");
    EXPECT_EQ(hello.captureWidth, 2560);
    EXPECT_EQ(hello.captureHeight, 1440);
    EXPECT_EQ(hello.codec, "H.264");
    EXPECT_EQ(hello.audioVolume, 1);
    EXPECT_EQ(hello.tileRefresh, 1);
    EXPECT_EQ(hello.tileRefreshReason, 1);
    EXPECT_TRUE(hello.night && hello.wickStage && hello.treeGrowth && hello.laneMs && hello.laneGen);
    EXPECT_EQ(hello.sunrise, true);
    EXPECT_EQ(hello.desktopVisit, 1);
    EXPECT_EQ(hello.cameraState, 1);
    EXPECT_FALSE(hello.watchOnIMac);
    EXPECT_FALSE(hello.pairing.has_value());
    EXPECT_EQ(hello.captureSource, text("sender.source.desktop_mirror"));
    EXPECT_EQ(statusKinds(statuses_), (std::vector<Case>{Case::connecting, Case::waitingDisplayProfile}));
    EXPECT_EQ(session->link.statusText.get(), text("sender.status.waiting_display_profile"));
}

TEST_F(SessionLink, PeerThatDropsTheSynFailsFiveSecondsAfterTheDial) {
    ASSERT_TRUE(startPeer());
    if (!shellPeer("nft add table inet tk") || !shellPeer("nft 'add chain inet tk in { type filter hook input priority 0; }'") ||
        !shellPeer("nft add rule inet tk in tcp dport 54321 drop"))
        GTEST_SKIP() << "nftables is not usable here";
    LogRecorder log;
    auto session = makeSession();
    session->connect();
    pumpFor(0.2);
    advance(4.9);
    EXPECT_EQ(session->link.statusState.kind, Case::connecting);
    advance(0.2);
    ASSERT_EQ(session->link.statusState.kind, Case::connectionFailed);
    // What failed, then the dial's facts as the status text's details.
    EXPECT_EQ(session->link.statusState.text, text("sender.status.connection_timed_out") + ". Details: " + kDiagnostics);
    const auto lines = log.lines();
    const size_t timedOut = indexOf(lines, "connect: timed out \u2014 " + kDiagnostics);
    const size_t teardown = indexOf(lines, "connect: teardown reason=sender_internal_stop connected=false streaming=false");
    EXPECT_LT(timedOut, lines.size());
    EXPECT_LT(teardown, lines.size());
    EXPECT_LT(timedOut, teardown);
    EXPECT_FALSE(session->link.connection);
    EXPECT_EQ(session->link.cablePortOutcome.get(), CablePortOutcome::failed);
}

TEST_F(SessionLink, RefusingPeerTakesTheFailedPath) {
    LogRecorder log;  // no peer listens: the connect is refused
    auto session = makeSession();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::connectionFailed; }));
    EXPECT_TRUE(log.contains("connect: failed \u2014 "));
    EXPECT_NE(session->link.statusState.text.find("). Details: " + kDiagnostics), std::string::npos)
        << session->link.statusState.text;
    EXPECT_TRUE(log.contains("connect: teardown reason=sender_internal_stop connected=false"));
    EXPECT_FALSE(session->link.connection);
    EXPECT_FALSE(log.contains("connect: timed out"));
}

TEST_F(SessionLink, UserStopSaysGoodbyeClosesAndConnectsAgainAtOnce) {
    LogRecorder log;
    ASSERT_TRUE(startPeer());
    auto session = makeSession();
    session->connect();
    // The receiver's profile is read first: closing on unread bytes would reset the stream.
    ASSERT_TRUE(pumpUntil([&] { return session->link.firstProfile.has_value(); }));
    bool completed = false;
    bool closedAtCompletion = false;
    auto connection = session->link.connection;
    session->stopByUser(false, [&] {
        completed = true;
        // A closed connection refuses a send at once.
        connection->send(Bytes{0}, false, SendCompletion::contentProcessed([&](std::optional<ConnectionError> e) {
                             closedAtCompletion = e.has_value();
                         }));
    });
    ASSERT_TRUE(pumpUntil([&] { return completed && peer_->endsOfStream() == 1; }))
        << "completed " << completed << " ends " << peer_->endsOfStream() << " kinds " << peer_->wireKinds().size() << "\n" << peer_->log() << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(closedAtCompletion);
    auto packets = peer_->receivedPackets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().type, MonitorPacketType::teardown);
    EXPECT_EQ(MonitorTeardown::fromJson(packets.back().payload).reason, "sender_user_stop");
    EXPECT_EQ(session->link.statusState.kind, Case::stopped);
    session->connect();
    EXPECT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && peer_->connectionsSeen() == 2; }));
}

// What the trouble after a link may say follows how far its latest attempt
// came: answered, kept once the link ended, and a later dial nobody answers
// is unreached again.
TEST_F(SessionLink, HowFarTheLatestAttemptCameOutlivesItsLink) {
    ASSERT_TRUE(startPeer());
    auto session = makeSession();
    session->connect();
    EXPECT_EQ(session->link.reach, LinkReach::unreached) << "the dial is under way";
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get(); }));
    EXPECT_EQ(session->link.reach, LinkReach::answered);
    // The receiver's profile is read first: closing on unread bytes would reset the stream.
    ASSERT_TRUE(pumpUntil([&] { return session->link.firstProfile.has_value(); }));
    bool closed = false;
    session->stopByUser(false, [&] { closed = true; });
    EXPECT_EQ(session->link.reach, LinkReach::answered);
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    peer_.reset();  // nothing listens any more
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::connectionFailed; }));
    EXPECT_EQ(session->link.reach, LinkReach::unreached);
}

TEST_F(SessionLink, PeerThatNeverReadsIsClosedTwoSecondsLater) {
    ASSERT_TRUE(startPeer());
    auto session = makeSession();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && peer_->connectionsSeen() == 1; }));
    peer_->setReading(false);
    // Back the writes up behind a peer that no longer reads.
    const Bytes filler(4 << 20, 0);
    for (int i = 0; i < 8; ++i) session->sendControl(makeMonitorPacket(MonitorPacketType::testData, filler));
    pumpFor(0.3);
    bool completed = false;
    session->stopByUser(false, [&] { completed = true; });
    pumpFor(0.3);
    EXPECT_FALSE(completed);
    advance(1.9);
    EXPECT_FALSE(completed);
    advance(0.2);
    EXPECT_TRUE(pumpUntil([&] { return completed; }, 2.0));
    peer_->setReading(true);
    session->connect();
    EXPECT_TRUE(pumpUntil([&] { return session->link.isConnected.get(); }));
}

TEST_F(SessionLink, MandatoryPairingWithoutPinSendsNothingInTheClearAfterTheHello) {
    ASSERT_TRUE(startPeer());
    auto session = makeSession(PairingPolicy::mandatory);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    // Control packets handed over during the handshake are held back.
    session->sendControl(makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{\"sequence\":1}")));
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingConfirmed.get() && peer_->established(); }, 10.0))
        << peer_->log();
    session->sendControl(makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{\"sequence\":2}")));
    ASSERT_TRUE(pumpUntil([&] {
        auto p = peer_->receivedPackets();
        return std::any_of(p.begin(), p.end(), [](auto& m) { return m.type == MonitorPacketType::heartbeat; });
    }));
    const auto kinds = peer_->wireKinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), monitorPacketCode(MonitorPacketType::helloReceiver));
    for (size_t i = 1; i < kinds.size(); ++i)
        EXPECT_TRUE(kinds[i] == monitorPacketCode(MonitorPacketType::pairHandshake) ||
                    kinds[i] == monitorPacketCode(MonitorPacketType::pairRecord))
            << "clear packet of kind " << int(kinds[i]);
    auto hello = MonitorHelloReceiver::fromJson(session->link.firstHello);
    EXPECT_EQ(hello.pairing, 2);
    EXPECT_EQ(hello.pairingAES, 1);
}

TEST_F(SessionLink, FailedIMacOnlyRestoreStillReleasesTheLink) {
    int restoreAttempts = 0;
    host_.neighbours.builtIn.iMacOnlyInForce = [] { return true; };
    host_.neighbours.builtIn.turnIMacOnlyOff = [&](const std::string&) {
        ++restoreAttempts;
        return false;
    };
    ASSERT_TRUE(startPeer());
    auto session = makeSession();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get(); }));
    bool completed = false;
    session->teardown(DisplaySenderStatusState::stopped(), false, "sender_internal_stop", false, [&] { completed = true; });
    ASSERT_TRUE(pumpUntil([&] { return completed; }));
    EXPECT_FALSE(session->link.connection);
    EXPECT_FALSE(session->link.isConnected.get());
    EXPECT_EQ(session->link.statusState.kind, Case::stopped);
    const int before = restoreAttempts;
    advance(5.1);
    EXPECT_GT(restoreAttempts, before);
    session->connect();
    EXPECT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && peer_->connectionsSeen() == 2; }));
}

}  // namespace

namespace {

// The far end answers the normal dial (its service class, AF41) with an ICMP
// "administratively prohibited", as a policy on the path would; the
// interface-bound fallback socket carries no service class and passes.
class SessionPolicy : public SessionLink {
protected:
    bool denyNormalPath() {
        return shellPeer("nft add table inet tkpolicy") &&
               shellPeer("nft 'add chain inet tkpolicy in { type filter hook input priority 0; }'") &&
               shellPeer("nft add rule inet tkpolicy in ip dscp af41 tcp dport 54321 reject with icmp type admin-prohibited");
    }
    bool liftDenial() { return shellPeer("nft delete table inet tkpolicy"); }
};

TEST_F(SessionPolicy, DeniedPathWithoutFallbackSaysWhoseRulesRefuseIt) {
    ASSERT_TRUE(startPeer());
    if (!denyNormalPath()) GTEST_SKIP() << "nftables is not usable here";
    LogRecorder log;
    auto session = makeSession();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::vpnBlocked; }));
    EXPECT_TRUE(session->link.isCableLinkDeniedByPolicy.get());
    EXPECT_TRUE(log.contains("connect: blocked by the rules at 169.254.1.2 (a firewall or a security rule)"));
    EXPECT_EQ(session->link.statusState, DisplaySenderStatusState::vpnBlocked("", "")) << "no VPN is named";
    EXPECT_FALSE(log.contains("falling back"));
    EXPECT_TRUE(session->link.connection) << "the attempt waits for the deadline";
    EXPECT_TRUE(session->link.isDialling.get()) << "the refused dial keeps trying";
    EXPECT_EQ(peer_->connectionsSeen(), 0u);
    // At the deadline nothing timed out: the status still says what refuses the path.
    advance(5.1);
    EXPECT_FALSE(session->link.connection);
    EXPECT_FALSE(session->link.isDialling.get()) << "the dial gave up";
    EXPECT_EQ(session->link.statusState, DisplaySenderStatusState::vpnBlocked("", ""));
    EXPECT_TRUE(log.contains("connect: given up while rules refuse the path"));
    EXPECT_FALSE(log.contains("connect: timed out"));
}

// This computer's own firewall refuses the dial (its output rule answers
// "administratively prohibited"): the session says the rules are this
// computer's, names no VPN and no permission, and dials again once the rule
// goes.
TEST_F(SessionPolicy, ThisComputersFirewallRefusesTheDialUntilItsRuleGoes) {
    ASSERT_TRUE(startPeer());
    if (!shellLocal("nft add table inet tkown") ||
        !shellLocal("nft 'add chain inet tkown out { type filter hook output priority 0; }'") ||
        !shellLocal("nft add rule inet tkown out tcp dport 54321 reject with icmp type admin-prohibited"))
        GTEST_SKIP() << "nftables is not usable here";
    LogRecorder log;
    auto session = makeSession();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::vpnBlocked; }));
    EXPECT_EQ(session->link.statusState, DisplaySenderStatusState::vpnBlocked("", ""));
    EXPECT_EQ(session->link.statusText.get(), text("sender.status.local_network_denied", {{"brand", "Tarnwick"}}));
    EXPECT_TRUE(log.contains("connect: blocked by this computer's rules (a firewall or a security rule)"));
    ASSERT_TRUE(session->link.lastDialState);
    EXPECT_EQ(session->link.lastDialState->rfind("refusedByRules(this computer's rules: ", 0), 0u) << *session->link.lastDialState;
    EXPECT_TRUE(session->link.isCableLinkDeniedByPolicy.get());
    ASSERT_TRUE(shellLocal("nft delete table inet tkown"));
    EXPECT_TRUE(pumpUntil([&] { return session->link.isConnected.get(); }, 8.0)) << "the dial goes on once the rule goes";
    EXPECT_FALSE(session->link.isCableLinkDeniedByPolicy.get());
    EXPECT_FALSE(session->link.isDialling.get()) << "the dial is done once connected";
}

// Rules refused the dial, then the world changed: whatever answers next
// without a rule (nobody listening, nothing at all) takes the refusal and its
// status away, in a later dial and within the same one alike.
TEST_F(SessionPolicy, ARefusalGoesWithTheFirstAnswerThatNoRuleGave) {
    const std::string rule = "nft add rule inet tkgone out tcp dport 54321 ";
    if (!shellLocal("nft add table inet tkgone") ||
        !shellLocal("nft 'add chain inet tkgone out { type filter hook output priority 0; }'"))
        GTEST_SKIP() << "nftables is not usable here";
    struct Row {
        const char* name;
        const char* then;     // what the rule becomes once the dial was refused ("" for none)
        bool sameDial;        // the change meets the dial that was refused
        const char* logLine;  // how that dial ended
    };
    const std::vector<Row> rows{
        {"the rule lifted, nobody listens", "", false, "connect: failed \u2014 "},
        {"the rule drops the dial", "drop", false, "connect: timed out"},
        {"the rule drops the same dial's next try", "drop", true, "connect: timed out"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(shellLocal("nft flush chain inet tkgone out"));
        ASSERT_TRUE(shellLocal(rule + "reject with icmp type admin-prohibited"));
        LogRecorder log;
        auto session = makeSession();
        session->connect();
        ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::vpnBlocked; }));
        ASSERT_TRUE(session->link.isCableLinkDeniedByPolicy.get());
        if (!row.sameDial) {
            advance(5.1);
            ASSERT_TRUE(log.contains("connect: given up while rules refuse the path"));
            ASSERT_TRUE(session->link.isCableLinkDeniedByPolicy.get()) << "the refusal that lasted is kept";
        }
        ASSERT_TRUE(shellLocal("nft flush chain inet tkgone out"));
        if (*row.then) {
            ASSERT_TRUE(shellLocal(rule + row.then));
        }
        if (row.sameDial) {
            pumpFor(0.6);  // the next try is out, unanswered
            EXPECT_EQ(session->link.statusState.kind, Case::vpnBlocked) << "no answer yet says otherwise";
        } else {
            session->connect();
            pumpFor(0.3);
        }
        advance(5.1);
        EXPECT_TRUE(pumpUntil([&] { return log.contains(row.logLine); })) << "the dial did not end as expected";
        EXPECT_EQ(session->link.statusState.kind, Case::connectionFailed);
        EXPECT_FALSE(session->link.isCableLinkDeniedByPolicy.get()) << "the refusal outlived the answer";
        EXPECT_FALSE(vpn_->isCableLinkDeniedByPolicy.get());
        EXPECT_EQ(session->link.statusText.get().find(text("sender.status.local_network_denied", {{"brand", "Tarnwick"}})),
                  std::string::npos);
    }
    shellLocal("nft delete table inet tkgone");
}

TEST_F(SessionPolicy, FallbackSocketCarriesTheLinkAndTheProbeMigratesBack) {
    ASSERT_TRUE(startPeer());
    if (!denyNormalPath()) GTEST_SKIP() << "nftables is not usable here";
    host_.standardDefaults->set(DisplaySenderSession::kFallbackDefaultsKey, true);
    LogRecorder log;
    auto session = makeSession();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && !peer_->wireKinds().empty(); }));
    EXPECT_TRUE(log.contains("connect: falling back to pinned BSD socket on bridge0 to 169.254.1.2:54321"));
    EXPECT_TRUE(session->link.isUsingFallbackSocket);
    EXPECT_EQ(peer_->wireKinds().front(), monitorPacketCode(MonitorPacketType::helloReceiver));
    // Still denied: the probe every 5 s finds the normal path closed.
    advance(5.0);
    pumpFor(0.3);
    advance(2.0);
    EXPECT_TRUE(session->link.isUsingFallbackSocket);
    EXPECT_FALSE(log.contains("migrating stream back"));
    ASSERT_TRUE(liftDenial());
    advance(3.0);
    ASSERT_TRUE(pumpUntil([&] { return log.contains("migrating stream back from fallback BSD socket"); }));
    // The probe itself reached the peer too; the new link opens with a second hello.
    const uint8_t hello = monitorPacketCode(MonitorPacketType::helloReceiver);
    ASSERT_TRUE(pumpUntil([&] {
        auto kinds = peer_->wireKinds();
        return session->link.isConnected.get() && std::count(kinds.begin(), kinds.end(), hello) == 2;
    }));
    EXPECT_TRUE(log.contains("connect: teardown reason=sender_apply_settings connected=true"));
    EXPECT_EQ(log.count("connect: dialing 169.254.1.2%bridge0:54321"), 2u);
    EXPECT_FALSE(session->link.isUsingFallbackSocket);
}

TEST_F(SessionPolicy, MandatoryPairingRunsOverTheFallbackSocketToo) {
    ASSERT_TRUE(startPeer());
    if (!denyNormalPath()) GTEST_SKIP() << "nftables is not usable here";
    host_.standardDefaults->set(DisplaySenderSession::kFallbackDefaultsKey, true);
    auto session = makeSession(PairingPolicy::mandatory);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    EXPECT_TRUE(session->link.isUsingFallbackSocket);
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingConfirmed.get(); }, 10.0)) << peer_->log();
    const auto kinds = peer_->wireKinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), monitorPacketCode(MonitorPacketType::helloReceiver));
    for (size_t i = 1; i < kinds.size(); ++i)
        EXPECT_TRUE(kinds[i] == monitorPacketCode(MonitorPacketType::pairHandshake) ||
                    kinds[i] == monitorPacketCode(MonitorPacketType::pairRecord))
            << "clear packet of kind " << int(kinds[i]);
}

TEST_F(SessionLink, LostUSBLinkReprobesWithAGrowingBackOff) {
    LogRecorder log;  // nobody listens: every dial is refused
    auto session = makeSession(PairingPolicy::optional, TransportKind::usbCable);
    session->connect();
    const std::vector<std::string> delays{"0.500000", "1.000000", "2.000000", "4.000000", "5.000000", "5.000000"};
    for (size_t i = 0; i < delays.size(); ++i) {
        const std::string line = "connect: USB link lost; reprobe in " + delays[i] + "s";
        ASSERT_TRUE(pumpUntil([&] { return log.count("connect: USB link lost") == i + 1; })) << line;
        EXPECT_TRUE(log.contains(line)) << ::testing::PrintToString(log.lines());
        EXPECT_EQ(session->link.statusState.kind, Case::connectionFailed);
        advance(std::stod(delays[i]));
    }
    // A ready link starts the back-off again.
    ASSERT_TRUE(pumpUntil([&] { return log.count("connect: USB link lost") == 7; }));
    ASSERT_TRUE(startPeer());
    advance(5.0);
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get(); }));
    EXPECT_EQ(session->link.linkSelector.retryAttempt, 0);
    peer_->stop();
    peer_.reset();
    session->teardown(DisplaySenderStatusState::stopped(), false, "sender_internal_stop", false, {});
    log.clear();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return log.count("connect: USB link lost") == 1; }));
    EXPECT_TRUE(log.contains("connect: USB link lost; reprobe in 0.500000s"));
}

TEST_F(SessionLink, RemovedBridgeAddressEndsTheStreamForAPathChange) {
    ASSERT_TRUE(startPeer());
    LogRecorder log;
    auto session = makeSession();
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.firstProfile.has_value(); }));
    session->setStreaming(true);
    pumpFor(0.1);
    EXPECT_TRUE(session->link.isConnected.get()) << "an unchanged path leaves the stream alone";
    ASSERT_TRUE(shellLocal(std::string("ip addr del ") + kLocalIP + "/16 dev bridge0"));
    ASSERT_TRUE(pumpUntil([&] { return !session->link.isConnected.get(); }));
    EXPECT_TRUE(session->link.stoppedForLinkPathChange);
    EXPECT_TRUE(log.contains("route/interface change invalidated stream path: reconnecting"));
    EXPECT_TRUE(log.contains("connect: teardown reason=sender_internal_stop connected=true streaming=true"));
}

}  // namespace
