#pragma once
// Byte formats of the pairing packets and the pure derivations both ends of
// a pairing link share: key IDs, the commitment, the six-digit code and the
// cleaning of peer names.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Bytes.hpp"
#include "platform/SecretBytes.hpp"

namespace tarnwick {

// Message types of a pairHandshake payload (byte 1).
enum class PairingMessageType : uint8_t {
    xx1 = 1,        // initiator: XX message 0
    xx2 = 2,        // responder: XX message 1, commitment and name
    xx3 = 3,        // initiator: XX message 2, nonce and name
    kk1 = 4,        // initiator: both key IDs, KK message 0
    kk2 = 5,        // responder: KK message 1
    reject = 6,     // responder refuses
};

// Inner kinds of the records sealed before the link is established.
enum class PairingInnerKind : uint8_t { reveal = 0x52, confirm = 0x53, done = 0x54, cancel = 0x55 };

// Reason bytes of a reject packet.
enum class PairingRejectReason : uint8_t {
    unknownInitiator = 1,
    wrongResponderKey = 2,
    windowClosed = 3,
    busy = 4,
    badVersionOrType = 5,
};

inline constexpr std::size_t kPairingKeyIDSize = 8;
inline constexpr std::size_t kPairingNonceSize = 32;
inline constexpr std::size_t kPairingMaxNameSize = 64;
inline constexpr std::size_t kRejectPayloadSize = 11;
// A record before the link is established: tag, inner header, 32-byte body.
inline constexpr std::size_t kPairingMaxConfirmationRecord = 53;

// The 5-byte framed-packet header for a kind byte and a payload length.
Bytes packetHeader(uint8_t kind, std::size_t payloadLength);
// First 8 bytes of SHA-256 of a static public key.
Bytes pairingKeyID(ByteView publicKey);
// SHA-256(commit label || nonce).
Bytes pairingCommitment(ByteView nonce);
// The code from the handshake hash and the responder's nonce, 0 to 999999.
uint32_t pairingCode(ByteView handshakeHash, ByteView responderNonce);
// Six decimal digits, zero-padded.
std::string formatPairingCode(uint32_t code);
// Keeps whole, harmless UTF-8 characters, at most 64 bytes of them.
Bytes sanitizedNameBytes(ByteView bytes);
// The prologue: the version label followed by the 32-byte transcript.
Bytes pairingPrologue(uint8_t wireVersion, ByteView transcript);
// (c1, c2) from the handshake's final chaining key.
std::pair<SecretBytes, SecretBytes> pairingLaneKeys(ByteView chainingKey);
// An inner packet: 4-byte length (body + 1), kind, body.
Bytes pairingInnerPacket(PairingInnerKind kind, ByteView body);

}  // namespace tarnwick
