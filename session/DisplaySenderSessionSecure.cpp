// The secure phase's router and the session's side of the negotiation: the
// receiver's first display profile is its hello; from it and the pairing
// state the session reconnects to a pinned receiver, enrols a new one with
// the six-digit code, stays in plain text or refuses. Once the channel is
// established an enrolled receiver is pinned and the link comes up.
#include "links/ConnectionPaths.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "pairing/SecureChannel.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "protocol/HostFacts.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/NoiseError.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

std::string describePairingFailure(const PairingStoreFailure& failure);

namespace {
using ConnectionDiagnostics::connectionLog;
constexpr size_t kHelloProfileMaxBytes = 4096;
constexpr int64_t kClearProfilesTolerated = 8;

PairingNegotiationStep negotiationStep(const PairingDecision& decision, PairingPolicy policy) {
    const bool mandatory = policy == PairingPolicy::mandatory;
    if (std::holds_alternative<PairingDecision::Reconnect>(decision.value)) return PairingNegotiationStep::reconnect;
    if (std::holds_alternative<PairingDecision::Refuse>(decision.value)) return PairingNegotiationStep::refuse;
    if (std::holds_alternative<PairingDecision::Plaintext>(decision.value))
        return mandatory ? PairingNegotiationStep::refuse : PairingNegotiationStep::plaintext;
    return mandatory ? PairingNegotiationStep::enrol : PairingNegotiationStep::refuse;
}

int outcomeOf(PairingLink::Event event) {
    switch (event) {
        case PairingLink::Event::established: return 2;
        case PairingLink::Event::code: return 1;
        default: return 0;
    }
}
}  // namespace

void DisplaySenderSession::routeInboundPacket(MonitorPacketType kind, const Bytes& payload) {
    auto& transport = pairing.secureSession->transport();
    using Class = SecureSessionTransport::InboundClass;
    switch (transport.classifyInbound(monitorPacketCode(kind))) {
        case Class::pass:
            // The first profile of a link is kept as it came, secure or not.
            // Without pairing the version gate sees it too: it tells the person
            // of an iMac app too old to pair, and the plain link goes on (only
            // the pairing negotiation refuses an attempt).
            if (kind == MonitorPacketType::displayProfile && !link.firstProfile) {
                link.firstProfile = payload;
                (void)host_.neighbours.versionGate.refusesReceiver(payload);
            }
            dispatchControlPacket(kind, payload);
            return;
        case Class::negotiate: handleHelloProfile(payload); return;
        case Class::pairing: handleChannelRecord(kind, payload); return;
        case Class::lateProfile:
            if (link.clearProfilesDropped >= kClearProfilesTolerated) throw NoiseError::protocolViolation();
            if (++link.clearProfilesDropped == 1)
                connectionLog().notice("a display profile arrived in the clear during the handshake: dropped unread");
            return;
        case Class::violation: throw NoiseError::protocolViolation();
    }
}

void DisplaySenderSession::handleHelloProfile(const Bytes& payload) {
    if (link.firstProfile || payload.size() > kHelloProfileMaxBytes || link.firstHello.empty())
        throw NoiseError::invalidSize();
    link.firstProfile = payload;
    // A refused version ends the handling here: the gate has said why, and
    // no pairing decision or pairing error is added on top.
    if (refusedReceiverVersion(payload)) return;
    const PairingDecision decision = decidePairing(payload);
    pairing.lastNegotiationDecision = decision;
    const PairingNegotiationStep step = negotiationStep(decision, pairing.pairingPolicy);
    pairing.lastNegotiationStep = step;
    switch (step) {
        case PairingNegotiationStep::plaintext: {
            auto& transport = pairing.secureSession->transport();
            if (transport.isClosed() || transport.phase() != SecureSessionPhase::waitHello)
                throw NoiseError::invalidState();
            transport.enterPlain();
            linkUp(payload);
            return;
        }
        case PairingNegotiationStep::enrol: beginEnrolment(payload); return;
        case PairingNegotiationStep::refuse: throw NoiseError::authenticationFailed();
        case PairingNegotiationStep::reconnect:
            beginReconnect(std::get<PairingDecision::Reconnect>(decision.value).pin, payload);
            return;
    }
}

// The gate has told the person why (its alert); the link ends with a status
// that says the iMac's app must be updated.
bool DisplaySenderSession::refusedReceiverVersion(const Bytes& profile) {
    if (!host_.neighbours.versionGate.refusesReceiver(profile)) return false;
    teardown(DisplaySenderStatusState::connectionFailed(text("sender.alert.version_title")), false,
             "sender_internal_stop", false, {});
    return true;
}

PairingDecision DisplaySenderSession::decidePairing(const Bytes& payload) const {
    if (pairing.pairAgainExpectedKey) return {PairingDecision::Pair{}};
    if (pairing.pairingPolicy != PairingPolicy::mandatory && !pairing.pairingSettings.pairing)
        return {PairingDecision::Plaintext{}};
    if (helloPairingVersion(payload) < 1) {
        if (pairing.pairingPin)
            return {PairingDecision::Refuse{
                PairingRefusal{PairingRefusal::Case::pairedReceiverStoppedPairing, pairing.pairingPin}}};
        return {PairingDecision::Refuse{PairingRefusal{PairingRefusal::Case::receiverDoesNotPair, std::nullopt}}};
    }
    if (pairing.pairingPin) return {PairingDecision::Reconnect{*pairing.pairingPin}};
    return {PairingDecision::Pair{}};
}

PairingLink::Config DisplaySenderSession::channelConfig(NoiseKeyPair identity, std::string localName,
                                                        const Bytes& payload) const {
    PairingLink::Config config;
    config.role = PairingLink::Role::initiator;
    config.wireVersion = 2;
    config.suite = helloOffersPairingAES(payload) ? NoiseCipherSuite::aesGCM : NoiseCipherSuite::chachaPoly;
    config.identity = std::move(identity);
    config.localName = std::move(localName);
    config.transcript = negotiationTranscriptHash(link.firstHello, payload);
    return config;
}

void DisplaySenderSession::beginReconnect(const PairedReceiver& pin, const Bytes& payload) {
    if (helloPairingVersion(payload) < 2 || !pairing.pairingIdentity || !link.connection)
        throw NoiseError::protocolViolation();
    auto channel = SecureChannel::make(channelConfig(pairing.pairingIdentity->clone(), std::string(), payload));
    Bytes first = channel->withLink([&](PairingLink& l) { return l.startReconnect(pin.publicKey); });
    pairing.secureSession->transport().beginHandshake(channel);
    pairing.pairingIdentity.reset();
    link.connection->sendIgnoringCompletion(first);
}

// A first pairing starts once this machine's identity is at hand: made and
// stored on first use, which may wait for the person at the keyring's prompt.
void DisplaySenderSession::beginEnrolment(const Bytes& payload) {
    if (helloPairingVersion(payload) < 2 || !link.connection) throw NoiseError::protocolViolation();
    auto* coordinator = host_.pairingCoordinator;
    auto identity = std::make_shared<std::optional<std::variant<NoiseKeyPair, PairingStoreFailure>>>();
    askKeyring([coordinator, identity] { *identity = coordinator->identity(); },
               [identity, payload, connection = link.connection](DisplaySenderSession& self) {
                   self.enrolWithIdentity(connection, payload, std::move(**identity));
               });
}

void DisplaySenderSession::enrolWithIdentity(const std::shared_ptr<StreamConnection>& connection, const Bytes& payload,
                                             std::variant<NoiseKeyPair, PairingStoreFailure> identity) {
    if (!connection || connection != link.connection) return;
    try {
        if (auto failure = std::get_if<PairingStoreFailure>(&identity)) {
            pairing.pairingFailure = *failure;
            throw PairingStoreFailureError(*failure);
        }
        const std::string name = helloSenderName(host_.senderName ? std::optional(host_.senderName()) : std::nullopt);
        NoiseKeyPair keys = std::move(std::get<NoiseKeyPair>(identity));
        const Bytes publicKey = keys.publicKey;
        auto channel = SecureChannel::make(channelConfig(std::move(keys), name, payload));
        Bytes first = channel->withLink([](PairingLink& l) { return l.startPairing(); });
        pairing.secureSession->transport().beginEnrolment(channel);
        pairing.enrolmentIdentityPublicKey = publicKey;
        connection->sendIgnoringCompletion(first);
    } catch (...) {
        inboundStreamFailed(std::current_exception());
    }
}

void DisplaySenderSession::handleChannelRecord(MonitorPacketType kind, const Bytes& payload) {
    auto connection = link.connection;
    if (!connection) throw NoiseError::invalidState();
    auto result = pairing.secureSession->transport().handleHandshakePacket(monitorPacketCode(kind), payload, *connection);
    auto inner = pairing.secureSession->receiveInner(result.data);
    handleSecureOutcome(outcomeOf(result.event), std::move(inner), connection);
}

void DisplaySenderSession::handleSecureOutcome(int outcome, std::vector<SecureSessionPacket> packets,
                                               const std::shared_ptr<StreamConnection>& connection) {
    if (pairing.pinning) {
        // The receiver's first sealed packets wait for the pin, as the link does.
        for (auto& packet : packets) pairing.packetsWhilePinning.push_back(std::move(packet));
        return;
    }
    if (outcome == 2) {
        link.streamFaultsInARow = 0;
        pairing.pairingIdentity.reset();
        if (pairing.enrolmentIdentityPublicKey) {
            pairing.pinning = true;
            pairing.packetsWhilePinning = std::move(packets);
            return pinEnrolledReceiver(connection);
        }
        return secureLinkEstablished(std::move(packets), connection);
    }
    if (outcome == 1) {
        // The code to confirm: the session shows it until the person confirms.
        pairing.pairingCode.set(pairing.secureSession->transport().enrolmentStatus().codeText);
    }
    for (auto& packet : packets) {
        if (link.connection != connection) return;
        dispatchControlPacket(packet.type, packet.payload);
    }
}

void DisplaySenderSession::secureLinkEstablished(std::vector<SecureSessionPacket> packets,
                                                 const std::shared_ptr<StreamConnection>& connection) {
    pairing.pairingCode.set(std::nullopt);
    pairing.pairingConfirmed.set(true);
    if (!link.firstProfile) throw NoiseError::invalidState();
    linkUp(*link.firstProfile);
    for (auto& packet : packets) {
        if (link.connection != connection) return;
        dispatchControlPacket(packet.type, packet.payload);
    }
}

// The enrolled receiver is pinned under this machine's identity, as the
// keychain has it now (on the pairing queue: storing may wait for the person).
void DisplaySenderSession::pinEnrolledReceiver(const std::shared_ptr<StreamConnection>& connection) {
    std::optional<SecureEnrolledPeer> peer;
    try {
        peer = pairing.secureSession->enrolledPeer();
        if (!peer)
            throw PairingStoreFailureError(
                PairingStoreFailure{PairingStoreFailure::Case::unexpected, std::nullopt,
                                    "established enrolment without the iMac's key"});
        if (wiring.pairingRecordID.empty() || peer->staticKey.size() != 32 || pairing.enrolmentIdentityPublicKey->size() != 32)
            throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
    } catch (...) {
        return enrolledReceiverPinned(connection, std::nullopt, std::current_exception());
    }
    struct Pin {
        std::optional<PairedReceiver> stored;
        std::exception_ptr error;
    };
    auto pin = std::make_shared<Pin>();
    askKeyring(
        [coordinator = host_.pairingCoordinator, pin, recordID = wiring.pairingRecordID, key = peer->staticKey,
         name = peer->name, ours = *pairing.enrolmentIdentityPublicKey, replacing = pairing.pairAgainExpectedKey,
         pairedAt = wallClockSeconds()] {
            try {
                pin->stored = coordinator->pinEnrolled(recordID, key, name, pairedAt, replacing, ours);
            } catch (...) {
                pin->error = std::current_exception();
            }
        },
        [pin, connection](DisplaySenderSession& self) {
            self.enrolledReceiverPinned(connection, std::move(pin->stored), pin->error);
        });
}

void DisplaySenderSession::enrolledReceiverPinned(const std::shared_ptr<StreamConnection>& connection,
                                                  std::optional<PairedReceiver> pin, std::exception_ptr error) {
    if (!connection || connection != link.connection) return;
    pairing.pinning = false;
    auto packets = std::move(pairing.packetsWhilePinning);
    pairing.packetsWhilePinning.clear();
    if (error) return pairingNotKept(PairingStoreFailure::from(error));
    try {
        pairing.pairingPin = std::move(pin);
        pairing.enrolmentIdentityPublicKey.reset();
        pairing.pairAgainExpectedKey.reset();
        secureLinkEstablished(std::move(packets), connection);
    } catch (...) {
        if (connection == link.connection) inboundStreamFailed(std::current_exception());
    }
}

// The codes matched and the secure link is up, but the keyring did not keep
// the pairing (its prompt cancelled, locked, no Secret Service): the link
// ends, and the block, the status and the walk name the keyring; the next
// attempt pairs afresh.
void DisplaySenderSession::pairingNotKept(const PairingStoreFailure& failure) {
    pairing.pairingFailure = failure;
    pairing.pairAgainExpectedKey.reset();
    connectionLog().error("pairing: the codes matched, but the keyring did not keep the pairing: {}",
                          describePairingFailure(failure));
    const PairingBlock block = PairingBlock::keychainNotKept(failure);
    pairing.pairingBlock.set(block);
    link.inboundPackets.clear();
    setStatus(DisplaySenderStatusState::connectionClosed(pairingBlockText(block)));
    teardown(std::nullopt, true, "sender_internal_stop", false, {});
}

// Shared by the plain path and an established reconnect or enrolment.
void DisplaySenderSession::linkUp(const Bytes& profilePayload) {
    startHeartbeatTimer();
    sendInputControlMode();
    applyDisplayProfile(profilePayload);
}

void DisplaySenderSession::confirmPairingCode() {
    if (!link.connection || !pairing.pairingCode.get()) return;
    pairing.secureSession->transport().confirmCode(*link.connection);
}

}  // namespace tarnwick
