// The responder's half of the pairing exchange: the receiver's side, which the
// test peer plays. It answers the first handshake packet (or refuses it with a
// reject packet), reveals its nonce after a first pairing, and follows the
// initiator's confirmation.
#include "pairing/PairingLink.hpp"

namespace tarnwick {

namespace {
constexpr std::size_t kKeyIDsEnd = 2 + 2 * kPairingKeyIDSize;

void append(Bytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }
}  // namespace

PairingLink::Result PairingLink::handleFirstMessage(ByteView payload) {
    if (payload.size() < 2) return fail(NoiseErrorCode::protocolViolation);
    if (payload[0] != wireVersion) {
        return fail(NoiseErrorCode::protocolViolation, rejectPacket(PairingRejectReason::badVersionOrType));
    }
    const uint8_t type = payload[1];
    if (type == static_cast<uint8_t>(PairingMessageType::kk1)) {
        if (payload.size() < kKeyIDsEnd) return fail(NoiseErrorCode::protocolViolation);
        const Bytes initiatorKeyID(payload.begin() + 2, payload.begin() + 2 + kPairingKeyIDSize);
        const ByteView responderKeyID = payload.subspan(2 + kPairingKeyIDSize, kPairingKeyIDSize);
        if (!constantTimeEqual(responderKeyID, pairingKeyID(identityPublicKey))) {
            return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::wrongResponderKey));
        }
        std::optional<Bytes> key;
        if (findInitiator) key = findInitiator(initiatorKeyID);
        if (!key || key->size() != kNoiseKeySize || pairingKeyID(*key) != initiatorKeyID) {
            return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::unknownInitiator));
        }
        makeHandshake(NoiseHandshakeState::Pattern::kk, *key);
        if (!readHandshake(payload.subspan(kKeyIDsEnd)).empty()) return fail(NoiseErrorCode::protocolViolation);
        Bytes reply = sendHandshake(PairingMessageType::kk2, {}, {});
        finishHandshake();
        state = State::established;
        return Result{Event::established, std::move(reply), std::nullopt};
    }
    if (type == static_cast<uint8_t>(PairingMessageType::xx1)) {
        if (busy) return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::busy));
        if (!pairingWindowOpen) return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::windowClosed));
        pairingWindowOpen = false;
        drawNonce();
        makeHandshake(NoiseHandshakeState::Pattern::xx, std::nullopt);
        if (!readHandshake(payload.subspan(2)).empty()) return fail(NoiseErrorCode::protocolViolation);
        if (!nonce) return fail(NoiseErrorCode::invalidState);
        Bytes body = pairingCommitment(*nonce);
        append(body, localName);
        Bytes reply = sendHandshake(PairingMessageType::xx2, body, {});
        state = State::responderWaitXX3;
        return Result{Event::none, std::move(reply), std::nullopt};
    }
    return fail(NoiseErrorCode::protocolViolation, rejectPacket(PairingRejectReason::badVersionOrType));
}

PairingLink::Result PairingLink::handleFinalMessage(ByteView payload) {
    if (payload.size() < 2 || payload[0] != wireVersion || payload[1] != static_cast<uint8_t>(PairingMessageType::xx3)) {
        return fail(NoiseErrorCode::protocolViolation);
    }
    const Bytes p = readHandshake(payload.subspan(2));
    if (p.size() < kPairingNonceSize || p.size() > kPairingNonceSize + kPairingMaxNameSize) {
        return fail(NoiseErrorCode::protocolViolation);
    }
    remoteNameBytes = sanitizedNameBytes(ByteView(p).subspan(kPairingNonceSize));
    finishHandshake();
    if (!nonce || !handshakeHash) return fail(NoiseErrorCode::invalidState);
    sas = pairingCode(*handshakeHash, *nonce);
    Bytes record = sendRecord(PairingInnerKind::reveal, *nonce);
    state = State::responderWaitConfirm;
    return Result{Event::code, std::move(record), std::nullopt};
}

PairingLink::Event PairingLink::confirmLocalCode() {
    if (role != Role::responder || state != State::responderWaitConfirm || localConfirmed) {
        throw NoiseError::invalidState();
    }
    localConfirmed = true;
    if (peerConfirmed) {
        state = State::responderWaitSave;
        return Event::savePin;
    }
    return Event::none;
}

Bytes PairingLink::pairingSaved() {
    if (role != Role::responder || state != State::responderWaitSave) throw NoiseError::invalidState();
    try {
        Bytes record = sendRecord(PairingInnerKind::done, {});
        state = State::established;
        return record;
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
}

}  // namespace tarnwick
