#pragma once
// Sealed datagram records ("TKE1"): the small side-channel datagrams of the
// cursor lane and the clock probe, sealed with a lane key of the pairing link,
// each carrying its own counter in the clear and checked on arrival against a
// replay window of 64 counters.

#include <cstdint>

#include "pairing/NoiseCipher.hpp"

namespace tarnwick::SecureLane {

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kMaxDatagram = 64;
inline constexpr std::size_t kMinRecord = kHeaderSize + 1 + kNoiseTagSize;  // 33

// The record magic "TKE1".
inline constexpr uint8_t kMagic[4] = {'T', 'K', 'E', '1'};

uint8_t suiteCode(NoiseCipherSuite suite);

struct ReplayWindow {
    uint64_t highest = 0;
    uint64_t seen = 0;  // bit d: counter highest - d was accepted

    bool accepts(uint64_t counter) const;
    void record(uint64_t counter);
    bool operator==(const ReplayWindow&) const = default;
};

// Throws invalidSize for an empty datagram or one longer than 64 bytes.
Bytes seal(ByteView plaintext, ByteView laneKey, uint64_t counter, NoiseCipherSuite suite);
// Opens a record and records its counter in `window` only on success.
Bytes open(ByteView record, ByteView laneKey, NoiseCipherSuite suite, ReplayWindow& window);

}  // namespace tarnwick::SecureLane
