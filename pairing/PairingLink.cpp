/*
 * Runs one end of the pairing exchange as a state machine that takes packets in and hands back
 * events and replies. An initiator begins with startPairing, for a first pairing with a code, or
 * with startReconnect, for a peer whose key it knows; receive then passes each packet to the
 * handler for the current state. A first pairing goes from the XX messages through the sealed
 * records reveal, confirm and done to established, while a reconnect gets there with one KK reply.
 * After that, sealStream and handleStreamRecord carry the stream. A closed link cannot be started
 * again.
 */
#include "pairing/PairingLink.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

constexpr uint8_t kHandshakeCode = monitorPacketCode(MonitorPacketType::pairHandshake);
constexpr uint8_t kRecordCode = monitorPacketCode(MonitorPacketType::pairRecord);

constexpr uint64_t kDefaultRekeyMessages = 1'048'576;     // 2^20
constexpr uint64_t kDefaultRekeyBytes = 1'073'741'824;    // 2^30

// The defaults apply only when both limits are zero. A single zero is passed on without a default:
// {0, 5000} stays {0, 5000}, while {0, 0} becomes {1048576, 1073741824}.
NoiseRekeyPolicy effectivePolicy(const NoiseRekeyPolicy& configured) {
    if (configured.messages == 0 && configured.bytes == 0) return {kDefaultRekeyMessages, kDefaultRekeyBytes};
    if (configured.messages == 0) return {0, configured.bytes};
    return configured;
}



// Both directions of the name conversion read this table. An event without an entry would print as
// none and could not be parsed back.
constexpr std::array<std::pair<PairingLink::Event, std::string_view>, 9> kEventNames{{
    {PairingLink::Event::none, "none"},
    {PairingLink::Event::code, "code"},
    {PairingLink::Event::established, "established"},
    {PairingLink::Event::data, "data"},
    {PairingLink::Event::rejected, "rejected"},
    {PairingLink::Event::legacy, "legacy"},
    {PairingLink::Event::cancelled, "cancelled"},
    {PairingLink::Event::failed, "failed"},
    {PairingLink::Event::savePin, "save_pin"},
}};

}  // namespace

std::string_view toString(PairingLink::Event event) {
    for (const auto& [e, name] : kEventNames) {
        if (e == event) return name;
    }
    return "none";
}

std::optional<PairingLink::Event> pairingLinkEventFromString(std::string_view text) {
    for (const auto& [e, name] : kEventNames) {
        if (name == text) return e;
    }
    return std::nullopt;
}

std::string_view toString(PairingLink::State state) {
    using S = PairingLink::State;
    switch (state) {
        case S::idle: return "idle";
        case S::initiatorWaitKK2: return "initiatorWaitKK2";
        case S::initiatorWaitXX2: return "initiatorWaitXX2";
        case S::initiatorWaitReveal: return "initiatorWaitReveal";
        case S::initiatorWaitUser: return "initiatorWaitUser";
        case S::initiatorWaitDone: return "initiatorWaitDone";
        case S::responderWaitFirst: return "responderWaitFirst";
        case S::responderWaitXX3: return "responderWaitXX3";
        case S::responderWaitConfirm: return "responderWaitConfirm";
        case S::established: return "established";
        case S::closed: return "closed";
        case S::responderWaitSave: return "responderWaitSave";
    }
    return "unknown";
}

// A responder can receive from the start. An initiator stays idle until one of the start methods
// runs, and a packet received before that fails the link.
PairingLink::PairingLink(const Config& config, std::optional<NoiseKeyPair> presetEphemeral,
                         std::optional<SecretBytes> presetNonce)
    : role(config.role),
      identity(config.identity.clone()),
      identityPublicKey(config.identity.publicKey),
      localName(sanitizedNameBytes(bytesOf(config.localName))),
      policy(effectivePolicy(config.policy)),
      random(config.random ? config.random : NoiseRandomSource(systemRandomBytes)),
      pairingWindowOpen(config.pairingWindowOpen),
      busy(config.busy),
      findInitiator(config.findInitiator),
      prologue(pairingPrologue(config.wireVersion, config.transcript)),
      wireVersion(config.wireVersion),
      suite(config.suite),
      testEphemeral(std::move(presetEphemeral)),
      fixedNonce(presetNonce.has_value()),
      state(config.role == Role::responder ? State::responderWaitFirst : State::idle),
      nonce(std::move(presetNonce)) {}

// Members that hold keys, nonces and ciphers are duplicated through their own clone(), and only
// when present: identity, for one, is empty after commit or close. A new member must be added
// here, or the copy silently keeps its default.
PairingLink PairingLink::clone() const {
    PairingLink copy;
    copy.role = role;
    if (identity) copy.identity = identity->clone();
    copy.identityPublicKey = identityPublicKey;
    copy.localName = localName;
    copy.policy = policy;
    copy.random = random;
    copy.pairingWindowOpen = pairingWindowOpen;
    copy.busy = busy;
    copy.findInitiator = findInitiator;
    copy.prologue = prologue;
    copy.wireVersion = wireVersion;
    copy.suite = suite;
    if (testEphemeral) copy.testEphemeral = testEphemeral->clone();
    copy.fixedNonce = fixedNonce;
    copy.state = state;
    if (handshake) copy.handshake = handshake->clone();
    if (transport) copy.transport = transport->clone();
    if (nonce) copy.nonce = nonce->clone();
    copy.commitment = commitment;
    copy.handshakeHash = handshakeHash;
    copy.remoteStatic = remoteStatic;
    if (laneSendKey) copy.laneSendKey = laneSendKey->clone();
    if (laneReceiveKey) copy.laneReceiveKey = laneReceiveKey->clone();
    copy.remoteNameBytes = remoteNameBytes;
    copy.sas = sas;
    copy.rejectReason = rejectReason;
    copy.rejectKeyID = rejectKeyID;
    copy.cancelReason = cancelReason;
    copy.cancelledLocally = cancelledLocally;
    copy.localConfirmed = localConfirmed;
    copy.peerConfirmed = peerConfirmed;
    copy.error = error;
    return copy;
}

// MARK: shared steps

NoiseHandshakeState PairingLink::newHandshake(NoiseHandshakeState::Pattern pattern,
                                              std::optional<Bytes> remoteKey) const {
    // commit and close both drop the identity, so no further handshake can start on a used link.
    if (!identity) throw NoiseError::invalidState();
    const bool isXX = pattern == NoiseHandshakeState::Pattern::xx;
    if (isXX ? remoteKey.has_value() : (!remoteKey || remoteKey->size() != kNoiseKeySize)) {
        throw NoiseError::invalidArgument();
    }
    std::optional<NoiseKeyPair> ephemeral;
    if (testEphemeral) ephemeral = testEphemeral->clone();
    return NoiseHandshakeState::init(pattern, role == Role::initiator, suite, prologue, identity->clone(),
                                     std::move(ephemeral), std::move(remoteKey), random);
}

// The payload is the version byte, the type byte, the prefix and then the Noise message; the 2 in
// the length counts the first two. The prefix stays outside the Noise message, so it can be read
// before the handshake runs.
Bytes PairingLink::handshakePacket(PairingMessageType type, ByteView message, ByteView prefix) const {
    Bytes packet = packetHeader(kHandshakeCode, 2 + prefix.size() + message.size());
    packet.push_back(wireVersion);
    packet.push_back(static_cast<uint8_t>(type));
    appendBytes(packet, prefix);
    appendBytes(packet, message);
    return packet;
}

// Changes nothing in the link, so a throw here leaves it as it was; commit then moves the result
// in.
PairingLink::Finished PairingLink::finish(const NoiseHandshakeState& state,
                                          const NoiseHandshakeState::Step& step) const {
    if (!step.remoteStatic) throw NoiseError::invalidState();
    auto [sendCipher, receiveCipher] = state.split(step);
    Finished finished{NoiseTransport{std::move(sendCipher), std::move(receiveCipher), policy}, *step.remoteStatic,
                      step.handshakeHash(), std::nullopt, std::nullopt};
    if (step.chainingKey().size() == kNoiseHashSize) {
        auto [c1, c2] = pairingLaneKeys(step.chainingKey());
        // Both ends derive the same pair, so the roles take it crosswise: the initiator sends with
        // c1 and the responder receives with c1.
        const bool initiator = role == Role::initiator;
        finished.laneSendKey = std::move(initiator ? c1 : c2);
        finished.laneReceiveKey = std::move(initiator ? c2 : c1);
    }
    return finished;
}

// Must run after the last use of the handshake and the identity, because both are dropped here.
void PairingLink::commit(Finished&& finished) {
    transport = std::move(finished.transport);
    remoteStatic = std::move(finished.remoteStatic);
    handshakeHash = std::move(finished.handshakeHash);
    laneSendKey = std::move(finished.laneSendKey);
    laneReceiveKey = std::move(finished.laneReceiveKey);
    handshake.reset();
    identity.reset();
}

Bytes PairingLink::sealRecord(NoiseTransport& sealer, PairingInnerKind kind, ByteView body) {
    Bytes inner = pairingInnerPacket(kind, body);
    Bytes ciphertext;
    try {
        ciphertext = sealer.encrypt(inner);
    } catch (...) {
        wipeBytes(inner);
        throw;
    }
    wipeBytes(inner);  // a reveal carries the nonce
    Bytes packet = packetHeader(kRecordCode, ciphertext.size());
    appendBytes(packet, ciphertext);
    return packet;
}

Bytes PairingLink::sendRecord(PairingInnerKind kind, ByteView body) {
    if (!transport) throw NoiseError::invalidState();
    return sealRecord(*transport, kind, body);
}

// An empty result means that the preset value in the nonce member is to be used. A fresh nonce is
// returned rather than stored, so that the caller can commit it together with the rest of its
// step.
std::optional<SecretBytes> PairingLink::drawNonce() const {
    if (fixedNonce) return std::nullopt;
    return drawSecret(random, kPairingNonceSize);
}

// handleReply reads this layout back, with the reason at byte 2 and the key id from byte 3, so a
// change here must be made there too.
Bytes PairingLink::rejectPacket(PairingRejectReason reason) const {
    Bytes packet = packetHeader(kHandshakeCode, kRejectPayloadSize);
    packet.push_back(wireVersion);
    packet.push_back(static_cast<uint8_t>(PairingMessageType::reject));
    packet.push_back(static_cast<uint8_t>(reason));
    appendBytes(packet, pairingKeyID(identityPublicKey));
    return packet;
}

// The transition table is consulted only in builds with asserts, so a new transition needs an
// entry there even if a release build runs without complaint.
void PairingLink::moveTo([[maybe_unused]] Input input, State to) {
    assert(allows(state, input, to) && "a change of state missing from the transition table");
    state = to;
}

PairingLink::Result PairingLink::fail(NoiseErrorCode code, std::optional<Bytes> reply) {
    const State from = state;
    error = NoiseError(code);
    close();
    assert(allows(from, Input::refusal, State::closed));
    (void)from;
    return Result{Event::failed, std::move(reply), std::nullopt};
}

// The caller rethrows the first exception itself; this only keeps a NoiseError for later reading.
// An exception of another type is kept as invalidState.
void PairingLink::recordFailure(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const NoiseError& e) {
        error = e;
    } catch (...) {
        error = NoiseError::invalidState();
    }
    close();
}

// Leaves error, rejectReason, cancelReason and cancelledLocally alone, so the owner can still
// learn why the link ended. Code that needs the transport once more, such as cancel, must use it
// before this runs.
void PairingLink::close() {
    handshake.reset();
    transport.reset();
    nonce.reset();
    commitment.reset();
    identity.reset();
    state = State::closed;
}

// MARK: starting (initiator)

Bytes PairingLink::startPairing() {
    // Checked outside the try, so a call at the wrong time throws without closing a link that may
    // be in use.
    if (role != Role::initiator || state != State::idle) throw NoiseError::invalidState();
    try {
        NoiseHandshakeState started = newHandshake(NoiseHandshakeState::Pattern::xx, std::nullopt);
        Bytes packet = handshakePacket(PairingMessageType::xx1, started.writeMessage({}));
        handshake = std::move(started);
        moveTo(Input::startPairing, State::initiatorWaitXX2);
        return packet;
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
}

Bytes PairingLink::startReconnect(ByteView peerStaticKey) {
    if (role != Role::initiator || state != State::idle) throw NoiseError::invalidState();
    if (peerStaticKey.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    try {
        const Bytes key(peerStaticKey.begin(), peerStaticKey.end());
        NoiseHandshakeState started = newHandshake(NoiseHandshakeState::Pattern::kk, key);
        // The other end needs the caller's static key before it can read a KK message, so the key
        // ids travel in front of it: this end's first, then the peer's.
        Bytes prefix = pairingKeyID(identityPublicKey);
        appendBytes(prefix, pairingKeyID(key));
        Bytes packet = handshakePacket(PairingMessageType::kk1, started.writeMessage({}), prefix);
        remoteStatic = key;
        handshake = std::move(started);
        moveTo(Input::startReconnect, State::initiatorWaitKK2);
        return packet;
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
}

// MARK: receiving

PairingLink::Result PairingLink::receive(uint8_t kindCode, ByteView payload) {
    if (state == State::closed) return Result{Event::failed, std::nullopt, std::nullopt};
    // No copy of the link: each handler works on locals and commits at its end.
    const bool isHandshake = kindCode == kHandshakeCode;
    const bool isRecord = kindCode == kRecordCode;
    // Ends the link with an event of its own and records no error. It is used only while this end
    // waits for the first packet from its peer; later on, an unexpected kind is a protocol
    // violation.
    auto legacy = [this] {
        const State from = state;
        close();
        assert(allows(from, Input::legacy, State::closed));
        (void)from;
        return Result{Event::legacy, std::nullopt, std::nullopt};
    };
    // Each state accepts only the packet kind it waits for. An exception from a handler goes on to
    // the caller, and this method does not close the link for it.
    switch (state) {
        case State::idle:
            return fail(NoiseErrorCode::invalidState);
        case State::initiatorWaitKK2:
        case State::initiatorWaitXX2:
            if (isHandshake) return handleReply(payload);
            if (isRecord) return fail(NoiseErrorCode::protocolViolation);
            return legacy();
        case State::responderWaitFirst:
            return isHandshake ? handleFirstMessage(payload) : legacy();
        case State::responderWaitXX3:
            return isHandshake ? handleFinalMessage(payload) : fail(NoiseErrorCode::protocolViolation);
        case State::initiatorWaitReveal:
        case State::initiatorWaitUser:
        case State::initiatorWaitDone:
        case State::responderWaitConfirm:
        case State::responderWaitSave:
            return isRecord ? handleRecord(payload) : fail(NoiseErrorCode::protocolViolation);
        case State::established:
            return isRecord ? handleStreamRecord(payload) : fail(NoiseErrorCode::protocolViolation);
        case State::closed:
            break;
    }
    return Result{Event::failed, std::nullopt, std::nullopt};
}

PairingLink::Result PairingLink::handleReply(ByteView payload) {
    if (payload.size() < 2 || payload[0] != wireVersion) return fail(NoiseErrorCode::protocolViolation);
    const uint8_t type = payload[1];
    if (type == static_cast<uint8_t>(PairingMessageType::reject)) {
        if (payload.size() != kRejectPayloadSize) return fail(NoiseErrorCode::protocolViolation);
        rejectReason = payload[2];
        rejectKeyID = Bytes(payload.begin() + 3, payload.end());
        const State from = state;
        close();
        assert(allows(from, Input::reject, State::closed));
        (void)from;
        return Result{Event::rejected, std::nullopt, std::nullopt};
    }
    if (!handshake) return fail(NoiseErrorCode::invalidState);
    // The state is part of the test, so a reply to the other pattern is a protocol violation. KK2
    // must carry an empty payload, and it completes the keys: a reconnect needs no code and no
    // confirmation records.
    if (type == static_cast<uint8_t>(PairingMessageType::kk2) && state == State::initiatorWaitKK2) {
        auto step = handshake->beginStep();
        if (!handshake->readMessage(step, payload.subspan(2)).empty()) return fail(NoiseErrorCode::protocolViolation);
        commit(finish(*handshake, step));
        moveTo(Input::kk2, State::established);
        return Result{Event::established, std::nullopt, std::nullopt};
    }
    if (type == static_cast<uint8_t>(PairingMessageType::xx2) && state == State::initiatorWaitXX2) {
        auto step = handshake->beginStep();
        const Bytes p = handshake->readMessage(step, payload.subspan(2));
        // The payload is the responder's commitment followed by its name. With a nonce size of N
        // and a name limit of M, lengths from N to N + M pass, and exactly N means an empty name.
        if (p.size() < kPairingNonceSize || p.size() > kPairingNonceSize + kPairingMaxNameSize) {
            return fail(NoiseErrorCode::protocolViolation);
        }
        // The initiator sends its nonce only now that it holds the commitment, and the responder's
        // nonce is opened later by the reveal. Neither end can therefore choose its nonce after
        // seeing the other's.
        std::optional<SecretBytes> drawn = drawNonce();
        const SecretBytes* ownNonce = drawn ? &*drawn : nonce ? &*nonce : nullptr;
        if (!ownNonce) return fail(NoiseErrorCode::invalidState);
        SecretBytes body(ownNonce->size() + localName.size());
        std::copy_n(ownNonce->data(), ownNonce->size(), body.data());
        std::copy(localName.begin(), localName.end(), body.data() + ownNonce->size());
        Bytes reply = handshakePacket(PairingMessageType::xx3, handshake->writeMessage(step, body));
        // Comes after writeMessage because xx3, with this end's nonce in it, must be part of the
        // handshake hash from which the code is derived.
        Finished finished = finish(*handshake, step);
        // Commit.
        commitment = Bytes(p.begin(), p.begin() + kPairingNonceSize);
        remoteNameBytes = sanitizedNameBytes(ByteView(p).subspan(kPairingNonceSize));
        if (drawn) nonce = std::move(drawn);
        commit(std::move(finished));
        moveTo(Input::xx2, State::initiatorWaitReveal);
        return Result{Event::none, std::move(reply), std::nullopt};
    }
    return fail(NoiseErrorCode::protocolViolation);
}

PairingLink::Result PairingLink::handleRecord(ByteView payload) {
    if (payload.size() > kPairingMaxConfirmationRecord) return fail(NoiseErrorCode::protocolViolation);
    if (!transport) return fail(NoiseErrorCode::invalidState);
    // Opening advances the transport only on success; everything after it
    // either commits or closes the link.
    const SecretBytes plaintext = SecretBytes::adopt(transport->decrypt(payload));
    // The plaintext is a 4-byte big-endian length, a kind byte and the body, and the length counts
    // the last two. A confirm is 5 bytes with length 1, a cancel 6 bytes with length 2. With four
    // bytes or fewer there is no kind byte to read.
    if (plaintext.size() <= 4 || readBigEndianUInt32(plaintext, 0) != plaintext.size() - 4) {
        return fail(NoiseErrorCode::protocolViolation);
    }
    const uint8_t kind = plaintext.data()[4];
    const ByteView body = plaintext.view().subspan(5);

    // Handled ahead of the switch because the peer may cancel in every state that reads these
    // records.
    if (kind == static_cast<uint8_t>(PairingInnerKind::cancel)) {
        if (body.size() != 1) return fail(NoiseErrorCode::protocolViolation);
        cancelReason = body[0];
        cancelledLocally = false;
        const State from = state;
        close();
        assert(allows(from, Input::cancelRecord, State::closed));
        (void)from;
        return Result{Event::cancelled, std::nullopt, std::nullopt};
    }
    switch (state) {
        case State::responderWaitConfirm:
            // The two confirmations may come in either order. The peer's is only remembered while
            // the local one is missing; when it comes second, the owner is asked to save the pin
            // before the link counts as established. A repeated confirm is refused.
            if (kind == static_cast<uint8_t>(PairingInnerKind::confirm) && body.empty() && !peerConfirmed) {
                peerConfirmed = true;
                if (localConfirmed) {
                    moveTo(Input::confirm, State::responderWaitSave);
                    return Result{Event::savePin, std::nullopt, std::nullopt};
                }
                moveTo(Input::confirm, State::responderWaitConfirm);
                return Result{Event::none, std::nullopt, std::nullopt};
            }
            return fail(NoiseErrorCode::protocolViolation);
        case State::initiatorWaitDone:
            if (kind == static_cast<uint8_t>(PairingInnerKind::done) && body.empty()) {
                moveTo(Input::done, State::established);
                return Result{Event::established, std::nullopt, std::nullopt};
            }
            return fail(NoiseErrorCode::protocolViolation);
        case State::initiatorWaitReveal:
            if (kind == static_cast<uint8_t>(PairingInnerKind::reveal) && body.size() == kPairingNonceSize &&
                commitment && handshakeHash) {
                // Checked before the code is computed, so a nonce that differs from the committed
                // one never leads to a code.
                if (!constantTimeEqual(pairingCommitment(body), *commitment)) {
                    return fail(NoiseErrorCode::authenticationFailed);
                }
                // The handshake hash ties the code to this handshake, so comparing the codes on
                // both ends shows whether they took part in the same one.
                sas = pairingCode(*handshakeHash, body);
                moveTo(Input::reveal, State::initiatorWaitUser);
                return Result{Event::code, std::nullopt, std::nullopt};
            }
            return fail(NoiseErrorCode::protocolViolation);
        default:
            // initiatorWaitUser and responderWaitSave accept only the cancel record.
            return fail(NoiseErrorCode::protocolViolation);
    }
}

// Stream records carry bare bytes, without the inner length and kind, and the size limit of the
// confirmation records does not apply. sealStream makes no empty record, so an empty one is
// refused.
PairingLink::Result PairingLink::handleStreamRecord(ByteView payload) {
    if (!transport) return fail(NoiseErrorCode::invalidState);
    Bytes plaintext = transport->decrypt(payload);  // advances only on success
    if (plaintext.empty()) return fail(NoiseErrorCode::protocolViolation);
    return Result{Event::data, std::nullopt, std::move(plaintext)};
}

// MARK: user actions and the stream

Bytes PairingLink::confirmCode() {
    if (role != Role::initiator || state != State::initiatorWaitUser) throw NoiseError::invalidState();
    try {
        Bytes record = sendRecord(PairingInnerKind::confirm, {});
        // The returned record must reach the responder: it cannot finish without the confirmation,
        // and this end now waits for its done.
        moveTo(Input::confirmCode, State::initiatorWaitDone);
        return record;
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
}

std::optional<Bytes> PairingLink::cancel(uint8_t reason) {
    // Once established, a cancel record would be read by the peer as stream data, so cancelling is
    // refused.
    if (state == State::established || state == State::closed) throw NoiseError::invalidState();
    std::optional<Bytes> record;
    switch (state) {
        case State::initiatorWaitReveal:
        case State::initiatorWaitUser:
        case State::initiatorWaitDone:
        case State::responderWaitConfirm:
        case State::responderWaitSave:
            try {
                // Sealed before close, which drops the transport. States before the handshake's
                // end have no transport and close without a record.
                const uint8_t body = reason;
                record = sendRecord(PairingInnerKind::cancel, ByteView(&body, 1));
            } catch (...) {
                record.reset();  // no record when sealing fails
            }
            break;
        default:
            break;
    }
    cancelReason = reason;
    cancelledLocally = true;
    const State from = state;
    close();
    assert(allows(from, Input::cancel, State::closed));
    (void)from;
    return record;
}

Bytes PairingLink::sealStream(ByteView bytes) {
    if (state != State::established || !transport) throw NoiseError::invalidState();
    Bytes out;
    if (bytes.empty()) return out;
    out.reserve(bytes.size() + 21 * (bytes.size() / kNoiseMaxTransportPlaintext + 1));
    // Sealed in place: a failure part-way closes the link, so no copy of the
    // transport is kept to fall back on.
    try {
        // Splits the input into records of at most the Noise limit. With a limit of M, 2M + 10
        // bytes become records of M, M and 10 bytes.
        for (std::size_t offset = 0; offset < bytes.size(); offset += kNoiseMaxTransportPlaintext) {
            const std::size_t length = std::min(kNoiseMaxTransportPlaintext, bytes.size() - offset);
            // The tag adds a fixed size, so the ciphertext length is known and the header can be
            // written before the encryption.
            appendBytes(out, packetHeader(kRecordCode, length + kNoiseTagSize));
            transport->encryptAppending(bytes.subspan(offset, length), length, out);
        }
    } catch (...) {
        // Records sealed before the failure are lost with the output, and the peer could not open
        // later ones without them, so the link cannot go on.
        recordFailure(std::current_exception());
        throw;
    }
    return out;
}

}  // namespace tarnwick
