#include "pairing/PairingLink.hpp"

#include <array>
#include <utility>

#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

constexpr uint8_t kHandshakeCode = monitorPacketCode(MonitorPacketType::pairHandshake);
constexpr uint8_t kRecordCode = monitorPacketCode(MonitorPacketType::pairRecord);

constexpr uint64_t kDefaultRekeyMessages = 1'048'576;     // 2^20
constexpr uint64_t kDefaultRekeyBytes = 1'073'741'824;    // 2^30

NoiseRekeyPolicy effectivePolicy(const NoiseRekeyPolicy& configured) {
    if (configured.messages == 0 && configured.bytes == 0) return {kDefaultRekeyMessages, kDefaultRekeyBytes};
    if (configured.messages == 0) return {0, configured.bytes};
    return configured;
}

void append(Bytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }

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

PairingLink::PairingLink(const Config& config, std::optional<NoiseKeyPair> presetEphemeral,
                         std::optional<Bytes> presetNonce)
    : role(config.role),
      identity(config.identity),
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

// MARK: shared steps

void PairingLink::makeHandshake(NoiseHandshakeState::Pattern pattern, std::optional<Bytes> remoteKey) {
    if (!identity) throw NoiseError::invalidState();
    const bool isXX = pattern == NoiseHandshakeState::Pattern::xx;
    if (isXX ? remoteKey.has_value() : (!remoteKey || remoteKey->size() != kNoiseKeySize)) {
        throw NoiseError::invalidArgument();
    }
    handshake = NoiseHandshakeState::init(pattern, role == Role::initiator, suite, prologue, *identity, testEphemeral,
                                          std::move(remoteKey), random);
}

Bytes PairingLink::sendHandshake(PairingMessageType type, ByteView payload, ByteView prefix) {
    if (!handshake) throw NoiseError::invalidState();
    NoiseHandshakeState next = *handshake;
    const Bytes message = next.writeMessage(payload);
    handshake = std::move(next);
    Bytes packet = packetHeader(kHandshakeCode, 2 + prefix.size() + message.size());
    packet.push_back(wireVersion);
    packet.push_back(static_cast<uint8_t>(type));
    append(packet, prefix);
    append(packet, message);
    return packet;
}

Bytes PairingLink::readHandshake(ByteView message) {
    if (!handshake) throw NoiseError::invalidState();
    NoiseHandshakeState next = *handshake;
    Bytes payload = next.readMessage(message);
    handshake = std::move(next);
    return payload;
}

Bytes PairingLink::sendRecord(PairingInnerKind kind, ByteView body) {
    if (!transport) throw NoiseError::invalidState();
    NoiseTransport next = *transport;
    const Bytes ciphertext = next.encrypt(pairingInnerPacket(kind, body));
    transport = std::move(next);
    Bytes packet = packetHeader(kRecordCode, ciphertext.size());
    append(packet, ciphertext);
    return packet;
}

Bytes PairingLink::openRecord(ByteView record) {
    NoiseTransport next = *transport;
    Bytes plaintext = next.decrypt(record);
    transport = std::move(next);
    return plaintext;
}

void PairingLink::drawNonce() {
    if (fixedNonce) return;
    Bytes drawn;
    try {
        drawn = random(kPairingNonceSize);
    } catch (...) {
        throw NoiseError::randomFailure();
    }
    if (drawn.size() != kPairingNonceSize) throw NoiseError::randomFailure();
    nonce = std::move(drawn);
}

void PairingLink::finishHandshake() {
    if (!handshake || !handshake->remoteStatic) throw NoiseError::invalidState();
    auto [sendCipher, receiveCipher] = handshake->split();
    remoteStatic = handshake->remoteStatic;
    handshakeHash = handshake->handshakeHash();
    transport = NoiseTransport{std::move(sendCipher), std::move(receiveCipher), policy};
    if (handshake->chainingKey().size() == kNoiseHashSize) {
        auto [c1, c2] = pairingLaneKeys(handshake->chainingKey());
        if (role == Role::initiator) {
            laneSendKey = std::move(c1);
            laneReceiveKey = std::move(c2);
        } else {
            laneSendKey = std::move(c2);
            laneReceiveKey = std::move(c1);
        }
    }
    handshake.reset();
    identity.reset();
}

Bytes PairingLink::rejectPacket(PairingRejectReason reason) const {
    Bytes packet = packetHeader(kHandshakeCode, kRejectPayloadSize);
    packet.push_back(wireVersion);
    packet.push_back(static_cast<uint8_t>(PairingMessageType::reject));
    packet.push_back(static_cast<uint8_t>(reason));
    append(packet, pairingKeyID(identityPublicKey));
    return packet;
}

PairingLink::Result PairingLink::fail(NoiseErrorCode code, std::optional<Bytes> reply) {
    error = NoiseError(code);
    close();
    return Result{Event::failed, std::move(reply), std::nullopt};
}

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
    if (role != Role::initiator || state != State::idle) throw NoiseError::invalidState();
    try {
        makeHandshake(NoiseHandshakeState::Pattern::xx, std::nullopt);
        Bytes packet = sendHandshake(PairingMessageType::xx1, {}, {});
        state = State::initiatorWaitXX2;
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
        remoteStatic = key;
        makeHandshake(NoiseHandshakeState::Pattern::kk, key);
        Bytes prefix = pairingKeyID(identityPublicKey);
        append(prefix, pairingKeyID(key));
        Bytes packet = sendHandshake(PairingMessageType::kk1, {}, prefix);
        state = State::initiatorWaitKK2;
        return packet;
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
}

// MARK: receiving

PairingLink::Result PairingLink::receive(uint8_t kindCode, ByteView payload) {
    if (state == State::closed) return Result{Event::failed, std::nullopt, std::nullopt};
    // Work on a copy: an error thrown by a step leaves this link as it was.
    PairingLink next = *this;
    Result result;
    const bool isHandshake = kindCode == kHandshakeCode;
    const bool isRecord = kindCode == kRecordCode;
    switch (state) {
        case State::idle:
            result = next.fail(NoiseErrorCode::invalidState);
            break;
        case State::initiatorWaitKK2:
        case State::initiatorWaitXX2:
            if (isHandshake) {
                result = next.handleReply(payload);
            } else if (isRecord) {
                result = next.fail(NoiseErrorCode::protocolViolation);
            } else {
                next.close();
                result = Result{Event::legacy, std::nullopt, std::nullopt};
            }
            break;
        case State::responderWaitFirst:
            if (isHandshake) {
                result = next.handleFirstMessage(payload);
            } else {
                next.close();
                result = Result{Event::legacy, std::nullopt, std::nullopt};
            }
            break;
        case State::responderWaitXX3:
            result = isHandshake ? next.handleFinalMessage(payload) : next.fail(NoiseErrorCode::protocolViolation);
            break;
        case State::initiatorWaitReveal:
        case State::initiatorWaitUser:
        case State::initiatorWaitDone:
        case State::responderWaitConfirm:
        case State::responderWaitSave:
            result = isRecord ? next.handleRecord(payload) : next.fail(NoiseErrorCode::protocolViolation);
            break;
        case State::established:
            result = isRecord ? next.handleStreamRecord(payload) : next.fail(NoiseErrorCode::protocolViolation);
            break;
        case State::closed:
            break;
    }
    *this = std::move(next);
    return result;
}

PairingLink::Result PairingLink::handleReply(ByteView payload) {
    if (payload.size() < 2 || payload[0] != wireVersion) return fail(NoiseErrorCode::protocolViolation);
    const uint8_t type = payload[1];
    if (type == static_cast<uint8_t>(PairingMessageType::reject)) {
        if (payload.size() != kRejectPayloadSize) return fail(NoiseErrorCode::protocolViolation);
        rejectReason = payload[2];
        rejectKeyID = Bytes(payload.begin() + 3, payload.end());
        close();
        return Result{Event::rejected, std::nullopt, std::nullopt};
    }
    if (type == static_cast<uint8_t>(PairingMessageType::kk2) && state == State::initiatorWaitKK2) {
        if (!readHandshake(payload.subspan(2)).empty()) return fail(NoiseErrorCode::protocolViolation);
        finishHandshake();
        state = State::established;
        return Result{Event::established, std::nullopt, std::nullopt};
    }
    if (type == static_cast<uint8_t>(PairingMessageType::xx2) && state == State::initiatorWaitXX2) {
        const Bytes p = readHandshake(payload.subspan(2));
        if (p.size() < kPairingNonceSize || p.size() > kPairingNonceSize + kPairingMaxNameSize) {
            return fail(NoiseErrorCode::protocolViolation);
        }
        commitment = Bytes(p.begin(), p.begin() + kPairingNonceSize);
        remoteNameBytes = sanitizedNameBytes(ByteView(p).subspan(kPairingNonceSize));
        drawNonce();
        if (!nonce) return fail(NoiseErrorCode::invalidState);
        Bytes body = *nonce;
        append(body, localName);
        Bytes reply = sendHandshake(PairingMessageType::xx3, body, {});
        finishHandshake();
        state = State::initiatorWaitReveal;
        return Result{Event::none, std::move(reply), std::nullopt};
    }
    return fail(NoiseErrorCode::protocolViolation);
}

PairingLink::Result PairingLink::handleRecord(ByteView payload) {
    if (payload.size() > kPairingMaxConfirmationRecord) return fail(NoiseErrorCode::protocolViolation);
    if (!transport) return fail(NoiseErrorCode::invalidState);
    const Bytes plaintext = openRecord(payload);
    if (plaintext.size() <= 4 || readBigEndianUInt32(plaintext, 0) != plaintext.size() - 4) {
        return fail(NoiseErrorCode::protocolViolation);
    }
    const uint8_t kind = plaintext[4];
    const ByteView body = ByteView(plaintext).subspan(5);

    if (kind == static_cast<uint8_t>(PairingInnerKind::cancel)) {
        if (body.size() != 1) return fail(NoiseErrorCode::protocolViolation);
        cancelReason = body[0];
        cancelledLocally = false;
        close();
        return Result{Event::cancelled, std::nullopt, std::nullopt};
    }
    switch (state) {
        case State::responderWaitConfirm:
            if (kind == static_cast<uint8_t>(PairingInnerKind::confirm) && body.empty() && !peerConfirmed) {
                peerConfirmed = true;
                if (localConfirmed) {
                    state = State::responderWaitSave;
                    return Result{Event::savePin, std::nullopt, std::nullopt};
                }
                return Result{Event::none, std::nullopt, std::nullopt};
            }
            return fail(NoiseErrorCode::protocolViolation);
        case State::initiatorWaitDone:
            if (kind == static_cast<uint8_t>(PairingInnerKind::done) && body.empty()) {
                state = State::established;
                return Result{Event::established, std::nullopt, std::nullopt};
            }
            return fail(NoiseErrorCode::protocolViolation);
        case State::initiatorWaitReveal:
            if (kind == static_cast<uint8_t>(PairingInnerKind::reveal) && body.size() == kPairingNonceSize &&
                commitment && handshakeHash) {
                if (!constantTimeEqual(pairingCommitment(body), *commitment)) {
                    return fail(NoiseErrorCode::authenticationFailed);
                }
                sas = pairingCode(*handshakeHash, body);
                state = State::initiatorWaitUser;
                return Result{Event::code, std::nullopt, std::nullopt};
            }
            return fail(NoiseErrorCode::protocolViolation);
        default:
            // initiatorWaitUser and responderWaitSave accept only the cancel record.
            return fail(NoiseErrorCode::protocolViolation);
    }
}

PairingLink::Result PairingLink::handleStreamRecord(ByteView payload) {
    if (!transport) return fail(NoiseErrorCode::invalidState);
    Bytes plaintext = openRecord(payload);
    if (plaintext.empty()) return fail(NoiseErrorCode::protocolViolation);
    return Result{Event::data, std::nullopt, std::move(plaintext)};
}

// MARK: user actions and the stream

Bytes PairingLink::confirmCode() {
    if (role != Role::initiator || state != State::initiatorWaitUser) throw NoiseError::invalidState();
    try {
        Bytes record = sendRecord(PairingInnerKind::confirm, {});
        state = State::initiatorWaitDone;
        return record;
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
}

std::optional<Bytes> PairingLink::cancel(uint8_t reason) {
    if (state == State::established || state == State::closed) throw NoiseError::invalidState();
    std::optional<Bytes> record;
    switch (state) {
        case State::initiatorWaitReveal:
        case State::initiatorWaitUser:
        case State::initiatorWaitDone:
        case State::responderWaitConfirm:
        case State::responderWaitSave:
            try {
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
    close();
    return record;
}

Bytes PairingLink::sealStream(ByteView bytes) {
    if (state != State::established || !transport) throw NoiseError::invalidState();
    Bytes out;
    if (bytes.empty()) return out;
    out.reserve(bytes.size() + 21 * (bytes.size() / kNoiseMaxTransportPlaintext + 1));
    NoiseTransport next = *transport;
    try {
        for (std::size_t offset = 0; offset < bytes.size(); offset += kNoiseMaxTransportPlaintext) {
            const std::size_t length = std::min(kNoiseMaxTransportPlaintext, bytes.size() - offset);
            append(out, packetHeader(kRecordCode, length + kNoiseTagSize));
            next.encryptAppending(bytes.subspan(offset, length), length, out);
        }
    } catch (...) {
        recordFailure(std::current_exception());
        throw;
    }
    transport = std::move(next);
    return out;
}

}  // namespace tarnwick
