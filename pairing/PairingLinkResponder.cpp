// The responder's half of the pairing exchange: the receiver's side, which the
// test peer plays. It answers the first handshake packet (or refuses it with a
// reject packet), reveals its nonce after a first pairing, and follows the
// initiator's confirmation.
#include "pairing/PairingLink.hpp"

namespace tarnwick {

namespace {
// Takes a responder link from its first packet to established along one of two paths. A kk1 packet
// finishes in a single exchange, because both static keys are already known. An xx1 packet leads
// through xx3, the reveal record, confirmation on both sides and a stored pin. The packet handlers
// do their cryptographic work on a local step and local results, and move these into the link once
// the reply has been built.
constexpr std::size_t kKeyIDsEnd = 2 + 2 * kPairingKeyIDSize;

}  // namespace

PairingLink::Result PairingLink::handleFirstMessage(ByteView payload) {
    if (payload.size() < 2) return fail(NoiseErrorCode::protocolViolation);
    if (payload[0] != wireVersion) {
        return fail(NoiseErrorCode::protocolViolation, rejectPacket(PairingRejectReason::badVersionOrType));
    }
    const uint8_t type = payload[1];
    if (type == static_cast<uint8_t>(PairingMessageType::kk1)) {
        // The packet is version, type, initiator key ID, responder key ID, then the Noise message.
        // This check must precede the slices below, which would otherwise run past the payload.
        if (payload.size() < kKeyIDsEnd) return fail(NoiseErrorCode::protocolViolation);
        const Bytes initiatorKeyID(payload.begin() + 2, payload.begin() + 2 + kPairingKeyIDSize);
        const ByteView responderKeyID = payload.subspan(2 + kPairingKeyIDSize, kPairingKeyIDSize);
        if (!constantTimeEqual(responderKeyID, pairingKeyID(identityPublicKey))) {
            return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::wrongResponderKey));
        }
        std::optional<Bytes> key;
        if (findInitiator) key = findInitiator(initiatorKeyID);
        // The lookup result is untrusted: the key must hash back to the ID that was asked for, so
        // a lookup returning another peer's key is refused like an unknown one. The empty test
        // comes first because the others dereference it.
        if (!key || key->size() != kNoiseKeySize || !constantTimeEqual(pairingKeyID(*key), initiatorKeyID)) {
            return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::unknownInitiator));
        }
        const NoiseHandshakeState started = newHandshake(NoiseHandshakeState::Pattern::kk, *key);
        auto step = started.beginStep();
        if (!started.readMessage(step, payload.subspan(kKeyIDsEnd)).empty()) {
            return fail(NoiseErrorCode::protocolViolation);
        }
        Bytes reply = handshakePacket(PairingMessageType::kk2, started.writeMessage(step, {}));
        // The second KK message completes the handshake, so the transport exists only after
        // writeMessage has run on this step. No code is compared here, as the peer's key came from
        // the lookup.
        commit(finish(started, step));
        moveTo(Input::kk1, State::established);
        return Result{Event::established, std::move(reply), std::nullopt};
    }
    if (type == static_cast<uint8_t>(PairingMessageType::xx1)) {
        if (busy) return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::busy));
        if (!pairingWindowOpen) return fail(NoiseErrorCode::invalidState, rejectPacket(PairingRejectReason::windowClosed));
        // The window is used up by any first message that gets this far.
        auto refuse = [this](NoiseErrorCode code) {
            pairingWindowOpen = false;
            return fail(code);
        };
        std::optional<SecretBytes> drawn = drawNonce();
        NoiseHandshakeState started = newHandshake(NoiseHandshakeState::Pattern::xx, std::nullopt);
        auto step = started.beginStep();
        if (!started.readMessage(step, payload.subspan(2)).empty()) return refuse(NoiseErrorCode::protocolViolation);
        // A fresh nonce wins; drawNonce returns nothing when the nonce is fixed, and then the one
        // already in the link is used. The pointer may refer into drawn, which therefore stays in
        // place until the commit below.
        const SecretBytes* ownNonce = drawn ? &*drawn : nonce ? &*nonce : nullptr;
        if (!ownNonce) return refuse(NoiseErrorCode::invalidState);
        // Only a commitment to the nonce goes out now. The nonce itself follows after xx3 has
        // delivered the initiator's, so neither side can pick its value to steer the code.
        Bytes body = pairingCommitment(*ownNonce);
        appendBytes(body, localName);
        Bytes reply = handshakePacket(PairingMessageType::xx2, started.writeMessage(step, body));
        started.commit(std::move(step));
        // Commit.
        pairingWindowOpen = false;
        if (drawn) nonce = std::move(drawn);
        handshake = std::move(started);
        moveTo(Input::xx1, State::responderWaitXX3);
        return Result{Event::none, std::move(reply), std::nullopt};
    }
    return fail(NoiseErrorCode::protocolViolation, rejectPacket(PairingRejectReason::badVersionOrType));
}

PairingLink::Result PairingLink::handleFinalMessage(ByteView payload) {
    if (payload.size() < 2 || payload[0] != wireVersion || payload[1] != static_cast<uint8_t>(PairingMessageType::xx3)) {
        return fail(NoiseErrorCode::protocolViolation);
    }
    if (!handshake) return fail(NoiseErrorCode::invalidState);
    auto step = handshake->beginStep();
    // The initiator's nonce and name: the nonce part is wiped with it.
    const SecretBytes p = SecretBytes::adopt(handshake->readMessage(step, payload.subspan(2)));
    // A payload of exactly kPairingNonceSize bytes is a nonce with an empty name, and is accepted.
    if (p.size() < kPairingNonceSize || p.size() > kPairingNonceSize + kPairingMaxNameSize) {
        return fail(NoiseErrorCode::protocolViolation);
    }
    if (!nonce) return fail(NoiseErrorCode::invalidState);
    Finished finished = finish(*handshake, step);
    const uint32_t code = pairingCode(finished.handshakeHash, *nonce);
    // Sealed on the local transport before the commit, so the link takes over a transport that has
    // already sent this record.
    Bytes record = sealRecord(finished.transport, PairingInnerKind::reveal, *nonce);
    // Commit.
    remoteNameBytes = sanitizedNameBytes(p.view().subspan(kPairingNonceSize));
    commit(std::move(finished));
    sas = code;
    moveTo(Input::xx3, State::responderWaitConfirm);
    return Result{Event::code, std::move(record), std::nullopt};
}

PairingLink::Event PairingLink::confirmLocalCode() {
    if (role != Role::responder || state != State::responderWaitConfirm || localConfirmed) {
        throw NoiseError::invalidState();
    }
    localConfirmed = true;
    // The two confirmations may come in either order. If the peer's came first, this call returns
    // savePin; otherwise the link stays in responderWaitConfirm, and a second local call throws.
    if (peerConfirmed) {
        moveTo(Input::confirmLocalCode, State::responderWaitSave);
        return Event::savePin;
    }
    moveTo(Input::confirmLocalCode, State::responderWaitConfirm);
    return Event::none;
}

Bytes PairingLink::pairingSaved() {
    if (role != Role::responder || state != State::responderWaitSave) throw NoiseError::invalidState();
    try {
        // Sealing comes before the state change, so a failure here is recorded and rethrown
        // without reaching established.
        Bytes record = sendRecord(PairingInnerKind::done, {});
        moveTo(Input::pairingSaved, State::established);
        return record;
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
}

}  // namespace tarnwick
