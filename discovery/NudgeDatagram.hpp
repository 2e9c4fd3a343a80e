#pragma once
// The nudge datagrams: the "TKN1" request the Mac sends to an iMac's nudge
// service and the "TKA1"/"TKA2" answers, all signed with HMAC-SHA-256 under the
// iMac's 16-byte nudge key.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick {

inline constexpr size_t kNudgeRequestSize = 64;
inline constexpr uint32_t kNudgeWordUpdate = 32;

// The 64-byte request, or nothing when the key or the nonce is not 16 bytes.
std::optional<Bytes> nudgeRequestDatagram(ByteView key, uint64_t milliseconds, ByteView nonce, uint32_t word);

// The nap-request word for the seconds since this Mac was last touched.
uint32_t nudgeRequestWord(std::optional<double> idleSeconds);
// The Mac-state report word: 4, plus 8 when asleep, plus 16 when locked.
uint32_t nudgeMacStateWord(bool asleep, bool locked);

// The 16-byte key of 32 hexadecimal digits, or nothing.
std::optional<Bytes> nudgeKeyData(const std::string& keyHex);

namespace NudgeAnswer {

struct Verdict {
    enum class Case { napAsked = 1, busy, session, cable, noHelper, tooMany, askFailed, updateStarted, updateWaits, noUpdater, unknown };
    Case kind = Case::unknown;
    uint8_t byte = 0;  // the wire byte (1...255)

    static Verdict fromByte(uint8_t byte);
    std::string name() const;
    // Same named case, or both unknown with the same byte.
    bool operator==(const Verdict& other) const {
        return kind == other.kind && (kind != Case::unknown || byte == other.byte);
    }
};

struct Answer {
    Verdict verdict;
    int idleSeconds = 0;
    std::optional<int> askedNaps;
    std::optional<int> nextNapMinutes;
    bool operator==(const Answer&) const = default;
};

// The answer to the request that carried `nonce`, or nothing when the bytes are
// not a well-formed answer signed with `key` for that nonce.
std::optional<Answer> read(ByteView answer, ByteView key, ByteView nonce);

// Builds a signed answer (the receiver's side; used by tests and test peers).
Bytes make(const Answer& answer, ByteView key, ByteView nonce, bool extended);

}  // namespace NudgeAnswer

// HMAC-SHA-256 of `data` under `key`.
Bytes hmacSha256(ByteView key, ByteView data);

}  // namespace tarnwick
