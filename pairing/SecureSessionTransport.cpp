/*
 * Moves one connection through its security phases and applies the current phase to its packets
 * and datagrams. From waitHello it goes to plain, or with a channel to handshake, and an
 * established event in handleHandshakePacket takes it to encrypted. Closing is a separate flag:
 * the phase keeps its last value while the channel is dropped, so methods that use the channel
 * also check that it is there. Methods ending in Locked expect the caller to hold the lock, which
 * is not recursive.
 */
#include "pairing/SecureSessionTransport.hpp"

#include "links/StreamConnection.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {
using Phase = SecureSessionPhase;
using Event = PairingLink::Event;

constexpr uint8_t kHello = monitorPacketCode(MonitorPacketType::helloReceiver);
constexpr uint8_t kProfile = monitorPacketCode(MonitorPacketType::displayProfile);
constexpr uint8_t kRawFrame = monitorPacketCode(MonitorPacketType::rawFrame);
constexpr uint8_t kHandshake = monitorPacketCode(MonitorPacketType::pairHandshake);
constexpr uint8_t kRecord = monitorPacketCode(MonitorPacketType::pairRecord);

constexpr std::array<std::pair<Phase, std::string_view>, 5> kPhaseNames{{
    {Phase::off, "off"},
    {Phase::waitHello, "waitHello"},
    {Phase::handshake, "handshake"},
    {Phase::encrypted, "encrypted"},
    {Phase::plain, "plain"},
}};
}  // namespace

std::string_view toString(SecureSessionPhase phase) {
    for (const auto& [p, name] : kPhaseNames) {
        if (p == phase) return name;
    }
    return "off";
}

std::optional<SecureSessionPhase> secureSessionPhaseFromString(std::string_view text) {
    for (const auto& [p, name] : kPhaseNames) {
        if (name == text) return p;
    }
    return std::nullopt;
}

SecureSessionTransport::SecureSessionTransport(bool securityWanted)
    : currentPhase_(securityWanted ? Phase::waitHello : Phase::off) {}

// Works only from waitHello, so a second begin, or one on a connection created with security off,
// throws and leaves the state as it was. The enrolment flag set here later decides whether a
// pairing code is expected or a failure.
void SecureSessionTransport::begin(std::shared_ptr<SecureChannel> channel, bool enrolment) {
    std::lock_guard lock(lock_);
    if (closed_ || currentPhase_ != Phase::waitHello || !channel) throw NoiseError::invalidState();
    channel_ = std::move(channel);
    enrolling_ = enrolment;
    currentPhase_ = Phase::handshake;
}

void SecureSessionTransport::beginHandshake(std::shared_ptr<SecureChannel> channel) { begin(std::move(channel), false); }

void SecureSessionTransport::beginEnrolment(std::shared_ptr<SecureChannel> channel) { begin(std::move(channel), true); }

void SecureSessionTransport::enterPlain() {
    std::lock_guard lock(lock_);
    if (closed_ || currentPhase_ != Phase::waitHello) throw NoiseError::invalidState();
    currentPhase_ = Phase::plain;
}

// May run more than once, as the channel is closed and dropped the first time. Whoever got the
// pointer from channel() keeps the object, but with a closed link and cleared keys. Do not call
// this inside withLink: closing takes the channel's lock.
void SecureSessionTransport::closeLocked() {
    closed_ = true;
    if (channel_) channel_->close();
    channel_.reset();
}

// Only this path sets end_, so a plain close() with no earlier failure leaves end() empty.
void SecureSessionTransport::failLocked(SecureSessionEnd end) {
    end_ = std::move(end);
    closeLocked();
}

void SecureSessionTransport::sendPacket(ByteView packet, const SendFunction& send) {
    std::lock_guard lock(lock_);
    if (closed_) throw NoiseError::invalidState();
    switch (currentPhase_) {
        case Phase::off:
        case Phase::plain:
            send(packet);
            return;
        case Phase::waitHello:
            // Byte 4 of a framed packet holds its kind, hence the size test first. Anything but
            // the hello is dropped here without an error.
            if (packet.size() >= 5 && packet[4] == kHello) send(packet);
            return;
        case Phase::handshake:
            return;
        case Phase::encrypted:
            break;
    }
    if (!channel_) throw NoiseError::invalidState();
    if (packet.size() >= 5 && packet[4] == kRawFrame) {
        closeLocked();
        throw NoiseError::protocolViolation();
    }
    try {
        // Sealing and sending share one hold of the locks, so records reach the send function in
        // the order they were sealed, even with several sending threads.
        channel_->withLink([&](PairingLink& link) {
            const Bytes sealed = link.sealStream(packet);
            if (!sealed.empty()) send(sealed);
        });
    } catch (...) {
        // Unwinding has already released the channel's lock, so closeLocked can take it again.
        closeLocked();
        throw;
    }
}

// A displayProfile starts the negotiation in waitHello, counts as late during the handshake and is
// a violation once encrypted. In off and plain every kind passes, even the two pairing kinds.
SecureSessionTransport::InboundClass SecureSessionTransport::classifyLocked(uint8_t kindCode) const {
    const bool pairingKind = kindCode == kHandshake || kindCode == kRecord;
    switch (currentPhase_) {
        case Phase::off:
        case Phase::plain:
            return InboundClass::pass;
        case Phase::waitHello:
            return kindCode == kProfile ? InboundClass::negotiate : InboundClass::violation;
        case Phase::handshake:
            if (pairingKind) return InboundClass::pairing;
            return kindCode == kProfile ? InboundClass::lateProfile : InboundClass::violation;
        case Phase::encrypted:
            return kindCode == kRecord ? InboundClass::pairing : InboundClass::violation;
    }
    return InboundClass::violation;
}

uint32_t SecureSessionTransport::inboundPacketLimit() {
    std::lock_guard lock(lock_);
    switch (currentPhase_) {
        case Phase::waitHello:
        case Phase::handshake:
            return kPreSessionPacketMaxLength;
        case Phase::off:
        case Phase::plain:
        case Phase::encrypted:
            return kMonitorPacketMaxLength;
    }
    return kPreSessionPacketMaxLength;
}

SecureSessionTransport::InboundClass SecureSessionTransport::classifyInbound(uint8_t kindCode) {
    std::lock_guard lock(lock_);
    return classifyLocked(kindCode);
}

PairingLink::Result SecureSessionTransport::handleHandshakePacket(uint8_t kindCode, ByteView payload,
                                                                  StreamConnection& connection) {
    std::lock_guard lock(lock_);
    // Classifies again under this hold of the lock, because the phase may have changed since the
    // caller's classifyInbound.
    if (closed_ || classifyLocked(kindCode) != InboundClass::pairing || !channel_) {
        throw NoiseError::protocolViolation();
    }
    PairingLink::Result result = channel_->receive(kindCode, payload);
    // The reply goes out before the event is judged, so one that comes with a failing event is
    // still sent.
    if (result.reply) connection.sendIgnoringCompletion(*result.reply);
    bool failure = false;
    switch (result.event) {
        case Event::none:
        case Event::data:
            break;
        case Event::code:
            // Only a first pairing shows a code; in a reconnection the same event is a failure.
            failure = !enrolling_;
            break;
        case Event::established:
            currentPhase_ = Phase::encrypted;
            break;
        default:
            failure = true;
            break;
    }
    if (failure) {
        // The reasons are copied out first because failLocked drops the channel. It must also wait
        // until withLink has returned, since it takes the channel's lock itself.
        SecureSessionEnd end = channel_->withLink([&result](PairingLink& link) {
            return SecureSessionEnd{result.event, link.rejectReason, link.cancelReason, false, link.rejectKeyID};
        });
        failLocked(std::move(end));
        throw NoiseError::authenticationFailed();
    }
    return result;
}

void SecureSessionTransport::confirmCode(StreamConnection& connection) {
    std::lock_guard lock(lock_);
    if (closed_ || !enrolling_ || currentPhase_ != Phase::handshake || !channel_) throw NoiseError::invalidState();
    try {
        const Bytes record = channel_->withLink([](PairingLink& link) {
            if (link.state != PairingLink::State::initiatorWaitUser) throw NoiseError::invalidState();
            return link.confirmCode();
        });
        connection.sendIgnoringCompletion(record);
    } catch (const NoiseError& e) {
        // A link in the wrong state is a refusal of this call, not a broken pairing.
        if (channel_->withLink([](PairingLink& link) { return link.state != PairingLink::State::closed; })) throw;
        failLocked(SecureSessionEnd{Event::failed, std::nullopt, std::nullopt, false});
        throw;
    }
}

bool SecureSessionTransport::cancelPairing(uint8_t reason, StreamConnection& connection) {
    std::lock_guard lock(lock_);
    if (closed_ || !enrolling_ || currentPhase_ != Phase::handshake || !channel_) return false;
    // Reasons go on the wire one higher, so 0 is sent as 1, and end_ keeps the wire value.
    const uint8_t wireReason = static_cast<uint8_t>(reason + 1);
    std::optional<Bytes> message;
    try {
        message = channel_->withLink([&](PairingLink& link) { return link.cancel(wireReason); });
    } catch (const NoiseError&) {
        message.reset();  // the link had nothing left to cancel: no message
    }
    // The message had to be built before this closes the link; its bytes are held separately and
    // can still be sent afterwards.
    failLocked(SecureSessionEnd{Event::cancelled, std::nullopt, wireReason, true});
    if (message) connection.sendIgnoringCompletion(*message);
    return true;
}

SecureEnrolmentStatus SecureSessionTransport::enrolmentStatus() {
    std::lock_guard lock(lock_);
    // Tested before closed_, so a reconnection that has closed still reports notEnrolling, not
    // ended.
    if (!enrolling_) return SecureEnrolmentStatus::notEnrolling();
    if (closed_ || !channel_) return SecureEnrolmentStatus::ended();
    const auto state = channel_->withLink([](PairingLink& link) { return link.state; });
    using S = PairingLink::State;
    switch (state) {
        case S::initiatorWaitUser:
        case S::initiatorWaitDone: {
            auto code = channel_->pairingCode();
            // State and code are read under two separate holds of the channel's lock. If the link
            // moves on in between, the missing code is reported as waiting.
            if (!code) return SecureEnrolmentStatus::waiting();
            return state == S::initiatorWaitUser ? SecureEnrolmentStatus::code(*code)
                                                 : SecureEnrolmentStatus::confirmed(*code);
        }
        case S::established:
            return currentPhase_ == Phase::encrypted ? SecureEnrolmentStatus::established()
                                                     : SecureEnrolmentStatus::waiting();
        case S::closed:
            return SecureEnrolmentStatus::ended();
        default:
            return SecureEnrolmentStatus::waiting();
    }
}

std::optional<SecureEnrolledPeer> SecureSessionTransport::enrolledPeer() {
    std::lock_guard lock(lock_);
    if (closed_ || !enrolling_ || currentPhase_ != Phase::encrypted || !channel_) return std::nullopt;
    return channel_->withLink([](PairingLink& link) -> std::optional<SecureEnrolledPeer> {
        if (!link.remoteStatic) return std::nullopt;
        // The name bytes were cleaned to whole, valid UTF-8 characters on arrival.
        return SecureEnrolledPeer{*link.remoteStatic, stringOf(sanitizedNameBytes(link.remoteNameBytes))};
    });
}

// Returns true for datagrams that pass unchanged and false for those to be sealed or opened, and
// throws otherwise. After false, callers may use channel_ without testing it again.
bool SecureSessionTransport::datagramsInTheClearLocked() const {
    switch (currentPhase_) {
        case Phase::off:
        case Phase::plain:
            return true;
        case Phase::waitHello:
        case Phase::handshake:
            throw NoiseError::invalidState();
        case Phase::encrypted:
            break;
    }
    if (!channel_) throw NoiseError::invalidState();
    return false;
}

Bytes SecureSessionTransport::sealDatagram(ByteView datagram) {
    std::lock_guard lock(lock_);
    if (datagramsInTheClearLocked()) return Bytes(datagram.begin(), datagram.end());
    const NoiseCipherSuite suite = channel_->suite();
    // Sealed with the link's own key, under the channel's lock: the key is never copied out.
    Bytes record = channel_->withLink([&](PairingLink& link) {
        if (!link.laneSendKey) throw NoiseError::invalidState();
        return SecureLane::seal(datagram, *link.laneSendKey, laneNonce_, suite);
    });
    // The first record carries counter 0, the next 1. A datagram that seal refuses uses up no
    // counter, while sealing two under the same counter and key would break the encryption.
    ++laneNonce_;
    return record;
}

Bytes SecureSessionTransport::openDatagram(ByteView record) {
    std::lock_guard lock(lock_);
    if (datagramsInTheClearLocked()) return Bytes(record.begin(), record.end());
    const NoiseCipherSuite suite = channel_->suite();
    // A refused record throws but leaves the transport open and laneReplay_ unchanged, so a
    // damaged or repeated datagram does not end the session.
    return channel_->withLink([&](PairingLink& link) {
        if (!link.laneReceiveKey) throw NoiseError::invalidState();
        return SecureLane::open(record, *link.laneReceiveKey, suite, laneReplay_);
    });
}

void SecureSessionTransport::close() {
    std::lock_guard lock(lock_);
    closeLocked();
}

SecureSessionPhase SecureSessionTransport::phase() {
    std::lock_guard lock(lock_);
    return currentPhase_;
}

bool SecureSessionTransport::isClosed() {
    std::lock_guard lock(lock_);
    return closed_;
}

bool SecureSessionTransport::isEncryptedAndOpen() {
    std::lock_guard lock(lock_);
    return !closed_ && currentPhase_ == SecureSessionPhase::encrypted;
}

std::optional<SecureSessionEnd> SecureSessionTransport::end() {
    std::lock_guard lock(lock_);
    return end_;
}

// Null before a begin and after closing.
std::shared_ptr<SecureChannel> SecureSessionTransport::channel() {
    std::lock_guard lock(lock_);
    return channel_;
}

}  // namespace tarnwick
