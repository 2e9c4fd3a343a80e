#pragma once
// The cursor lane's datagrams: where the pointer is, on a separate UDP lane to
// the receiver. Integers are unsigned and big-endian:
//
//   0  magic "TKC1", "TKC2" or "TKC3"      16  visible (1 or 0)
//   4  sequence (shared with the cursor     17  buttons: bit n while button n is down
//      control message's `s`)                   (0 in "TKC1" and "TKC2")
//   8  x, 10 y, 12 width, 14 height,        18  generation (low 16 bits)
//      each clamped to 0...65535            20  send time, whole ms since 1970
//                                           28  event time, µs since 1970
//                                               ("TKC2" and "TKC3" only)
//
// "TKC1" is 28 bytes, "TKC2" and "TKC3" 36. While the secure session is
// encrypted the lane carries them sealed (a "TKE1" record).

#include <cstdint>
#include <optional>

#include "platform/Bytes.hpp"
#include "protocol/InputMessages.hpp"

namespace tarnwick {

class SecureSessionTransport;

enum class CursorLaneForm : uint8_t { tkc1 = 1, tkc2 = 2, tkc3 = 3 };

struct CursorLaneDatagram {
    CursorLaneForm form = CursorLaneForm::tkc1;
    uint32_t sequence = 0;
    int64_t x = 0;  // clamped when written
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool visible = false;
    uint8_t buttons = 0;
    uint16_t generation = 0;
    uint64_t timeMs = 0;
    uint64_t eventUs = 0;  // "TKC2" and "TKC3" only
    bool operator==(const CursorLaneDatagram&) const = default;
};

inline constexpr size_t kCursorLaneShortSize = 28;
inline constexpr size_t kCursorLaneLongSize = 36;

Bytes encodeCursorLaneDatagram(const CursorLaneDatagram& datagram);
// Nothing for a wrong magic or a length that does not fit the form.
std::optional<CursorLaneDatagram> decodeCursorLaneDatagram(ByteView bytes);

// The datagram the session writes for a cursor state: "TKC3" for lane version
// 3 or more, else "TKC1" (a version-2 lane too); generation 0; the time is the
// state's `t` in whole milliseconds; the buttons byte 0 when the state has none.
CursorLaneDatagram sessionCursorDatagram(const MonitorCursor& cursor, uint32_t sequence, int laneVersion);

// Seals a datagram for the lane: in the encrypted phase a sealed record with
// the next lane counter, unchanged while the session is off or plain, nothing
// while the secure session is still being set up (the datagram is dropped).
std::optional<Bytes> sealCursorLaneDatagram(SecureSessionTransport& transport, ByteView datagram);

// Two cursor states the receiver would draw the same: within one pixel
// (|dx| + |dy| <= 1) and equal in everything else but time, sequence and
// event time (two absent button masks are equal, one absent is not).
bool sameCursorState(const MonitorCursor& a, const MonitorCursor& b);

}  // namespace tarnwick
