// The session's inbound side against the receiver peer over a real link: the
// plain link-up, split and joined writes, a corrupt stream, the receiver's
// teardown, the first pairing that brings the link up, a receiver that does
// not pair, and the receiver's input over a plain and an encrypted link.
#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/NudgeKeyStore.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "pairing/PairingMessages.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"
#include "platform/DispatchQueue.hpp"
#include "tests/pairing/PromptingSecrets.hpp"
#include "tests/session/InboundRecorder.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;
using K = MonitorPacketType;

const std::string kNudgeKey(32, 'a');

// The test profile with a nudge key, offering the pairing at `level` (none: not at all).
Bytes profileWithNudgeKey(std::optional<int> level) {
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    profile.nudgeKey = kNudgeKey;
    profile.nudgePort = 54322;
    Bytes json = profile.toJson();
    if (level) {
        const std::string extra = "\"pairing\":" + std::to_string(*level) + ",";
        json.insert(json.begin() + 1, extra.begin(), extra.end());
    }
    return json;
}

class SessionInboundLink : public SessionLinkFixture {
protected:
    std::shared_ptr<DisplaySenderSession> wiredSession(PairingPolicy policy) {
        recorder_.wire(host_.neighbours);
        host_.neighbours.nudgeKeys = nudgeKeys_;
        host_.neighbours.discovery.matchingReceiver = [] {
            return std::optional<SessionDiscoveredReceiver>(
                SessionDiscoveredReceiver{"uuid:5E1F0C2A-0000-4000-8000-000000000001", "Studio", std::nullopt});
        };
        return makeSession(policy);
    }
    // Indexes of the Mac's packets of `kind`, in wire order.
    std::vector<size_t> positions(uint8_t code) const {
        std::vector<size_t> out;
        const auto kinds = peer_->wireKinds();
        for (size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == code) out.push_back(i);
        return out;
    }
    // Input, a clipboard and a brightness key, each as the receiver sends them.
    void sendInputBurst() {
        MonitorInputEvent key;
        key.kind = "keyDown";
        key.keyCode = 12;
        MonitorInputEvent space;
        space.kind = "switchNextSpace";
        MonitorInputEvent brighter;
        brighter.kind = "brightnessKey";
        brighter.keyCode = 2;
        for (const auto& event : {key, space, brighter}) peer_->sendPacket(makeMonitorPacket(K::inputEvent, event.toJson()));
        peer_->sendPacket(makeMonitorPacket(K::clipboard, bytesOf(R"({"text":"from the iMac"})")));
        peer_->sendPacket(makeMonitorPacket(K::receiverCondition, Bytes{1, 2}));
    }

    InboundRecorder recorder_;
    std::shared_ptr<NudgeKeyStore> nudgeKeys_ =
        std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
};

TEST_F(SessionInboundLink, PlainProfileBringsTheLinkUpOnce) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = testProfile("Studio iMac", 1);
    ASSERT_TRUE(startPeer(std::move(config)));
    LogRecorder log;
    auto session = wiredSession(PairingPolicy::optional);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return recorder_.count("startStreaming") == 1; })) << peer_->log();
    EXPECT_EQ(session->receiver.activeProfile->receiverName, "Studio iMac");
    EXPECT_EQ(session->receiver.receiverOpenPaneVersion.get(), 1);
    EXPECT_EQ(log.count("[pair] this computer: "), 1u);
    EXPECT_EQ(log.count(" | iMac: ? | link bridge0 169.254.1.1"), 1u) << ::testing::PrintToString(log.lines());
    const uint8_t hello = monitorPacketCode(K::helloReceiver);
    const uint8_t mode = monitorPacketCode(K::inputControlMode);
    ASSERT_TRUE(pumpUntil([&] { return positions(hello).size() == 2 && positions(mode).size() == 1; }));
    EXPECT_LT(positions(hello)[1], positions(mode)[0]) << "the hello again, then the input control mode";

    peer_->sendPacket(makeMonitorPacket(K::displayProfile, testProfile("Renamed", 4)));
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.receiverOpenPaneVersion.get() == 4; }));
    pumpFor(0.1);
    EXPECT_EQ(session->receiver.activeProfile->receiverName, "Studio iMac");
    EXPECT_EQ(recorder_.count("startStreaming"), 1u);
    EXPECT_EQ(positions(hello).size(), 2u) << "a later profile sends no hello";
    EXPECT_EQ(log.count("[pair] this computer: "), 1u);
}

TEST_F(SessionInboundLink, SplitAndJoinedWritesThenACorruptLength) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = testProfile();
    ASSERT_TRUE(startPeer(std::move(config)));
    LogRecorder log;
    auto session = wiredSession(PairingPolicy::optional);
    std::vector<uint8_t> conditions;
    auto subscription = session->receiver.receiverCondition.subscribe([&](const uint8_t& v) { conditions.push_back(v); });
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.activeProfile.has_value(); }));
    const Bytes one = makeMonitorPacket(K::receiverCondition, Bytes{1, 1});
    Bytes rest(one.begin() + 2, one.end());
    for (uint8_t flags : {2, 3}) {
        const Bytes next = makeMonitorPacket(K::receiverCondition, Bytes{1, flags});
        rest.insert(rest.end(), next.begin(), next.end());
    }
    peer_->sendPacket(Bytes(one.begin(), one.begin() + 2));
    pumpFor(0.05);
    EXPECT_TRUE(conditions.empty());
    peer_->sendPacket(rest);
    ASSERT_TRUE(pumpUntil([&] { return conditions.size() == 3; }));
    EXPECT_EQ(conditions, (std::vector<uint8_t>{1, 2, 3}));

    Bytes tooLong;
    appendBigEndianUInt32(tooLong, 67'108'864u + 1);
    tooLong.push_back(monitorPacketCode(K::frame));
    peer_->sendPacket(tooLong);
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }));
    EXPECT_EQ(log.count("corrupt inbound stream ("), 1u);
    EXPECT_EQ(session->link.statusState.kind, Case::connectionClosed);
}

TEST_F(SessionInboundLink, ReceiverTeardownEndsTheSession) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = testProfile();
    ASSERT_TRUE(startPeer(std::move(config)));
    auto session = wiredSession(PairingPolicy::optional);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.activeProfile.has_value(); }));
    ASSERT_TRUE(peer_->sendTeardown("receiver_quit"));
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }));
    EXPECT_EQ(session->link.statusState.kind, Case::receiverTerminatedSession);
}

TEST_F(SessionInboundLink, PlainLinkRefusesTheReceiversInputOnce) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = profileWithNudgeKey(std::nullopt);
    ASSERT_TRUE(startPeer(std::move(config)));
    LogRecorder log;
    auto session = wiredSession(PairingPolicy::optional);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.activeProfile.has_value(); }));
    sendInputBurst();
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.receiverCondition.get() == 2; }));
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"autoConfiguration", "startStreaming"}));
    EXPECT_TRUE(recorder_.clipboard->texts.empty());
    EXPECT_EQ(session->inbound.unencryptedInputDropped, 4);
    EXPECT_EQ(log.count("the link is not encrypted"), 1u);
    EXPECT_TRUE(nudgeKeys_->load().empty()) << "no nudge key from a receiver that is not pinned";
}

TEST_F(SessionInboundLink, EnrolmentLinksUpWithTheProfileBeforeTheHandshakeAndTakesInput) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = profileWithNudgeKey(2);
    ASSERT_TRUE(startPeer(std::move(config)));
    LogRecorder log;
    auto session = wiredSession(PairingPolicy::mandatory);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    EXPECT_EQ(session->pairing.pairingCode.get()->size(), 6u);
    EXPECT_FALSE(session->receiver.activeProfile) << "no link before the channel is established";
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingConfirmed.get() && peer_->established(); }, 10.0))
        << peer_->log();
    ASSERT_TRUE(session->pairing.pairingPin);
    EXPECT_EQ(session->pairing.pairingPin->publicKey, peer_->publicKey());
    auto pinned = host_.pairingCoordinator->pinnedReceiver(session->wiring.pairingRecordID, true);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->publicKey, peer_->publicKey());
    ASSERT_TRUE(session->receiver.activeProfile);
    EXPECT_EQ(session->receiver.activeProfile->receiverName, "Studio iMac");
    EXPECT_EQ(recorder_.count("startStreaming"), 1u);

    recorder_.calls.clear();
    sendInputBurst();
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.receiverCondition.get() == 2; })) << peer_->log();
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"inject", "release", "arrow1", "brightness1"}));
    ASSERT_EQ(recorder_.injected.size(), 1u);
    EXPECT_EQ(recorder_.injected[0].keyCode, 12);
    EXPECT_EQ(recorder_.clipboard->texts, std::vector<std::string>{"from the iMac"});
    EXPECT_EQ(session->inbound.unencryptedInputDropped, 0);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("keyCode"), std::string::npos) << line;
    const auto nudges = nudgeKeys_->load();
    ASSERT_EQ(nudges.count("service:Studio"), 1u) << "kept under the store's service key";
    EXPECT_EQ(nudges.at("service:Studio"), (NudgeCredential{kNudgeKey, 54322}));

    // The next connection reconnects to the pinned receiver and comes up again.
    session->stopByUser(false, {});
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }));
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return recorder_.count("startStreaming") == 1; }, 10.0)) << peer_->log();
    EXPECT_EQ(session->pairing.lastNegotiationStep, PairingNegotiationStep::reconnect);
    EXPECT_TRUE(session->pairing.pairingConfirmed.get());
    host_.pairingCoordinator->forget(session->wiring.pairingRecordID);
}

// A first pairing whose keyring waits for the person at its prompt: the
// session asks it on the pairing queue, the main queue goes on meanwhile, the
// status says the keyring waits (after a moment), nothing of the pairing
// leaves until it answers; then the enrolment carries on to the code, the
// link and the stored pin. A stop meanwhile drops the late answer.
TEST_F(SessionInboundLink, AFirstPairingWaitsForTheKeyringOffTheMainQueue) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = profileWithNudgeKey(2);
    ASSERT_TRUE(startPeer(std::move(config)));
    host_.pairingQueue = DispatchQueue::makeOnOwnThread("app.tarnwick.pairing");
    std::vector<std::unique_ptr<PairingCoordinator>> coordinators;  // each outlives the work it was given
    for (bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped while waiting" : "answered");
        auto keyring = std::make_shared<PromptingSecrets>();  // no keyring made yet: its first store prompts
        coordinators.push_back(std::make_unique<PairingCoordinator>(keyring));
        auto& coordinator = *coordinators.back();
        host_.pairingCoordinator = &coordinator;
        auto session = wiredSession(PairingPolicy::mandatory);
        session->connect();
        ASSERT_TRUE(pumpUntil([&] { return keyring->prompting(); }, 10.0)) << peer_->log();
        EXPECT_TRUE(session->pairing.waitingForKeyring);
        advance(0.6);
        EXPECT_EQ(session->link.statusState.kind, Case::waitingForKeyring);
        EXPECT_EQ(statusText(DisplaySenderLanguage::english, session->link.statusState, LocalizationStore::shared()),
                  "Waiting for the keyring: answer its window to go on\u2026");
        pumpFor(0.3);
        EXPECT_TRUE(positions(monitorPacketCode(K::pairHandshake)).empty()) << "nothing of the pairing before the keyring";
        if (stopped) {
            session->stopByUser(false, {});
            keyring->answer();
            pumpFor(0.5);
            EXPECT_FALSE(session->link.connection);
            EXPECT_FALSE(session->pairing.pairingCode.get()) << "a late answer is dropped";
            EXPECT_TRUE(positions(monitorPacketCode(K::pairHandshake)).empty());
            continue;
        }
        keyring->answer();
        ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
        EXPECT_NE(session->link.statusState.kind, Case::waitingForKeyring);
        session->confirmPairingCode();
        ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingConfirmed.get() && peer_->established(); }, 10.0))
            << peer_->log();
        ASSERT_TRUE(pumpUntil([&] { return recorder_.count("startStreaming") == 1; }, 10.0)) << peer_->log();
        auto pinned = coordinator.pinnedReceiver(session->wiring.pairingRecordID, true);
        ASSERT_TRUE(pinned);
        EXPECT_EQ(pinned->publicKey, peer_->publicKey());
    }
}

TEST_F(SessionInboundLink, OffMainReadingEnrolsAndAppliesEncryptedInput) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = profileWithNudgeKey(2);
    ASSERT_TRUE(startPeer(std::move(config)));
    auto session = wiredSession(PairingPolicy::mandatory);
    session->connect();
    session->link.readInputOffMain = true;
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    EXPECT_TRUE(session->link.inputOffMainActive);
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return recorder_.count("startStreaming") == 1; }, 10.0)) << peer_->log();
    recorder_.calls.clear();
    sendInputBurst();
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.receiverCondition.get() == 2; })) << peer_->log();
    pumpFor(0.05);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"inject", "release", "arrow1", "brightness1"}));
    EXPECT_EQ(recorder_.clipboard->texts, std::vector<std::string>{"from the iMac"});

    // A teardown from the receiver: the input behind it is not applied.
    recorder_.calls.clear();
    peer_->sendPacket(makeMonitorPacket(K::teardown, MonitorTeardown{"receiver_quit"}.toJson()));
    MonitorInputEvent late;
    late.kind = "keyDown";
    peer_->sendPacket(makeMonitorPacket(K::inputEvent, late.toJson()));
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }));
    pumpFor(0.05);
    EXPECT_EQ(session->link.statusState.kind, Case::receiverTerminatedSession);
    EXPECT_EQ(recorder_.count("inject"), 0u);
    host_.pairingCoordinator->forget(session->wiring.pairingRecordID);
}

TEST_F(SessionInboundLink, MandatoryPolicyRefusesAReceiverThatDoesNotPair) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = testProfile();
    ASSERT_TRUE(startPeer(std::move(config)));
    auto session = wiredSession(PairingPolicy::mandatory);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingBlock.get().has_value(); })) << peer_->log();
    EXPECT_EQ(*session->pairing.pairingBlock.get(),
              PairingBlock::named(PairingBlock::Case::authenticationFailed, session->receiverDisplayName()));
    EXPECT_FALSE(session->link.connection);
    EXPECT_FALSE(session->receiver.activeProfile);
    EXPECT_EQ(recorder_.count("startStreaming"), 0u);
}

// A receiver that answers the first pairing with a reject packet: the attempt
// ends refused, with its reason and the receiver's key ID, not as a corrupt
// stream; the block and the status say what was refused.
TEST_F(SessionInboundLink, AReceiversRejectEndsTheAttemptAsRefusedWithItsReason) {
    const struct {
        uint8_t reason;
        PairingBlock::Case kind;
        const char* says;
    } cases[] = {{1, PairingBlock::Case::unknownMac, "it does not know this computer"},
                 {2, PairingBlock::Case::pinMismatch, "a key that is not its own"},
                 {3, PairingBlock::Case::authenticationFailed, "its pairing window is closed"},
                 {4, PairingBlock::Case::authenticationFailed, "it is pairing with another computer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reason));
        peer::ReceiverPeerConfig config;
        config.displayProfile = profileWithNudgeKey(2);
        config.refuseWith = c.reason;
        peer_.reset();
        ASSERT_TRUE(startPeer(std::move(config)));
        LogRecorder log;
        auto session = wiredSession(PairingPolicy::mandatory);
        session->connect();
        ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingBlock.get().has_value(); }, 10.0)) << peer_->log();
        const auto block = *session->pairing.pairingBlock.get();
        EXPECT_EQ(block.kind, c.kind);
        EXPECT_EQ(block.refusal, c.reason);
        const auto end = session->pairing.secureSession->transport().end();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->event, PairingLink::Event::rejected);
        EXPECT_EQ(end->rejectKeyID, pairingKeyID(peer_->publicKey()));
        EXPECT_NE(session->link.statusText.get().find(c.says), std::string::npos) << session->link.statusText.get();
        EXPECT_NE(session->link.statusText.get().find("(reason " + std::to_string(c.reason) + ")"), std::string::npos);
        EXPECT_EQ(log.count("corrupt inbound stream"), 0u);
        EXPECT_EQ(log.count("refused the handshake (reject reason " + std::to_string(c.reason) + ", receiver key ID " +
                            toHex(pairingKeyID(peer_->publicKey())) + ")"),
                  1u);
        EXPECT_FALSE(session->link.connection);
    }
}

}  // namespace
