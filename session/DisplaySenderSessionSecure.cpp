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

void DisplaySenderSession::beginEnrolment(const Bytes& payload) {
    if (helloPairingVersion(payload) < 2 || !link.connection) throw NoiseError::protocolViolation();
    auto identity = host_.pairingCoordinator->identity();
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
    link.connection->sendIgnoringCompletion(first);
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
    if (outcome == 2) {
        link.streamFaultsInARow = 0;
        pairing.pairingIdentity.reset();
        if (pairing.enrolmentIdentityPublicKey) pinEnrolledReceiver();
        pairing.pairingCode.set(std::nullopt);
        pairing.pairingConfirmed.set(true);
        if (!link.firstProfile) throw NoiseError::invalidState();
        linkUp(*link.firstProfile);
    } else if (outcome == 1) {
        // The code to confirm: the session shows it until the person confirms.
        pairing.pairingCode.set(pairing.secureSession->transport().enrolmentStatus().codeText);
    }
    for (auto& packet : packets) {
        if (link.connection != connection) return;
        dispatchControlPacket(packet.type, packet.payload);
    }
}

void DisplaySenderSession::pinEnrolledReceiver() {
    try {
        auto peer = pairing.secureSession->enrolledPeer();
        if (!peer)
            throw PairingStoreFailureError(
                PairingStoreFailure{PairingStoreFailure::Case::unexpected, std::nullopt,
                                    "established enrolment without the iMac's key"});
        if (wiring.pairingRecordID.empty() || peer->staticKey.size() != 32 || pairing.enrolmentIdentityPublicKey->size() != 32)
            throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
        auto identity = host_.pairingCoordinator->store().identityKeyPair();
        if (!identity) throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityMissing));
        if (identity->publicKey != *pairing.enrolmentIdentityPublicKey)
            throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityChanged));
        pairing.pairingPin = host_.pairingCoordinator->pin(wiring.pairingRecordID, peer->staticKey, peer->name,
                                                           wallClockSeconds(), pairing.pairAgainExpectedKey);
    } catch (...) {
        auto failure = PairingStoreFailure::from(std::current_exception());
        pairing.pairingFailure = failure;
        throw PairingStoreFailureError(failure);
    }
    pairing.enrolmentIdentityPublicKey.reset();
    pairing.pairAgainExpectedKey.reset();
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
