#pragma once
// The security state of one connection between the Mac and one receiver. It
// decides, phase by phase, what may leave in the clear, what must be sealed
// and what is refused; it seals and opens the side-channel datagrams; it
// follows a first pairing and records how a pairing ended.
//
// Every operation runs under the transport's lock, including the hand-over of
// the bytes it produces to the connection (the send function of sendPacket,
// the handshake replies, the confirmation and the cancel message). So the
// connection and the send function must never call back into the transport
// from inside the call. Lock order: the transport's lock, then the channel's.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pairing/PairingLink.hpp"
#include "pairing/SecureChannel.hpp"
#include "pairing/SecureLane.hpp"

namespace tarnwick {

class StreamConnection;

enum class SecureSessionPhase { off, waitHello, handshake, encrypted, plain };

std::string_view toString(SecureSessionPhase phase);
std::optional<SecureSessionPhase> secureSessionPhaseFromString(std::string_view text);

// How a pairing ended, when it ended with a failure or a cancellation.
struct SecureSessionEnd {
    PairingLink::Event event = PairingLink::Event::failed;
    std::optional<uint8_t> rejectReason;
    std::optional<uint8_t> cancelReason;
    bool cancelledLocally = false;
    // The key ID the receiver's reject packet carried (its own static key's).
    std::optional<Bytes> rejectKeyID = std::nullopt;
    bool operator==(const SecureSessionEnd&) const = default;
};

struct SecureEnrolmentStatus {
    enum class Case { code, confirmed, notEnrolling, waiting, established, ended };
    Case kind = Case::notEnrolling;
    std::string codeText;  // for code and confirmed

    static SecureEnrolmentStatus code(std::string text) { return {Case::code, std::move(text)}; }
    static SecureEnrolmentStatus confirmed(std::string text) { return {Case::confirmed, std::move(text)}; }
    static SecureEnrolmentStatus notEnrolling() { return {Case::notEnrolling, {}}; }
    static SecureEnrolmentStatus waiting() { return {Case::waiting, {}}; }
    static SecureEnrolmentStatus established() { return {Case::established, {}}; }
    static SecureEnrolmentStatus ended() { return {Case::ended, {}}; }
    bool operator==(const SecureEnrolmentStatus&) const = default;
};

struct SecureEnrolledPeer {
    Bytes staticKey;
    std::string name;
    bool operator==(const SecureEnrolledPeer&) const = default;
};

class SecureSessionTransport {
public:
    // What the caller does with an incoming packet.
    enum class InboundClass { pass, negotiate, pairing, lateProfile, violation };

    using SendFunction = std::function<void(ByteView)>;

    explicit SecureSessionTransport(bool securityWanted);
    static std::shared_ptr<SecureSessionTransport> make(bool securityWanted) {
        return std::make_shared<SecureSessionTransport>(securityWanted);
    }

    // Reconnection to a pinned receiver (KK) / first pairing (XX). The caller
    // has already let the link produce its first handshake message and writes
    // it to the connection itself once the phase is `handshake`.
    void beginHandshake(std::shared_ptr<SecureChannel> channel);
    void beginEnrolment(std::shared_ptr<SecureChannel> channel);
    void enterPlain();

    // One whole framed control packet: sent unchanged, dropped or sealed by phase.
    void sendPacket(ByteView packet, const SendFunction& send);
    InboundClass classifyInbound(uint8_t kindCode);
    // The largest length field the connection's packet reader accepts now:
    // small while the secure session is being set up (waitHello, handshake),
    // the full limit once it is established or when the connection is plain.
    uint32_t inboundPacketLimit();
    PairingLink::Result handleHandshakePacket(uint8_t kindCode, ByteView payload, StreamConnection& connection);
    void confirmCode(StreamConnection& connection);
    bool cancelPairing(uint8_t reason, StreamConnection& connection);
    SecureEnrolmentStatus enrolmentStatus();
    std::optional<SecureEnrolledPeer> enrolledPeer();

    Bytes sealDatagram(ByteView datagram);
    Bytes openDatagram(ByteView record);

    void close();

    // Read-outs for the owner.
    SecureSessionPhase phase();
    bool isClosed();
    // Not closed and in the encrypted phase, both read under one hold of the lock.
    bool isEncryptedAndOpen();
    std::optional<SecureSessionEnd> end();
    std::shared_ptr<SecureChannel> channel();

private:
    // Datagrams pass in the clear before the session is secured; while it is being
    // set up they are refused (invalidState). Called with the lock held.
    bool datagramsInTheClearLocked() const;
    InboundClass classifyLocked(uint8_t kindCode) const;
    void begin(std::shared_ptr<SecureChannel> channel, bool enrolment);
    void closeLocked();
    void failLocked(SecureSessionEnd end);

    std::mutex lock_;
    SecureSessionPhase currentPhase_;
    bool closed_ = false;
    std::shared_ptr<SecureChannel> channel_;
    bool enrolling_ = false;
    std::optional<SecureSessionEnd> end_;
    uint64_t laneNonce_ = 0;
    SecureLane::ReplayWindow laneReplay_;
};

}  // namespace tarnwick
