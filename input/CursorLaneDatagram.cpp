/*
 * Turns cursor states into fixed-size lane datagrams and back. sessionCursorDatagram() fills the
 * struct, encodeCursorLaneDatagram() writes it out and sealCursorLaneDatagram() wraps the bytes
 * for the session. The encoder appends the fields in order while the decoder reads them at fixed
 * offsets, so a layout change has to be made in both, together with the size constants.
 */
#include "input/CursorLaneDatagram.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "pairing/SecureSessionTransport.hpp"

namespace tarnwick {

namespace {

constexpr char magicLetter(CursorLaneForm form) { return static_cast<char>('0' + static_cast<int>(form)); }

// Highest byte first: 0x0102 in 2 bytes is shifted by 8, then by 0, giving 01 and 02. Bits above
// the width are dropped.
void put(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Does not check bounds itself; the decoder matches the whole length to the form before its first
// call.
uint64_t get(ByteView in, size_t offset, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | in[offset + size_t(i)];
    return value;
}

// Without the clamp the cast would wrap: 65536 would go out as 0 instead of 65535.
uint16_t clamp16(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535)); }

}  // namespace

Bytes encodeCursorLaneDatagram(const CursorLaneDatagram& d) {
    Bytes out;
    out.reserve(kCursorLaneLongSize);
    out.insert(out.end(), {'T', 'K', 'C', static_cast<uint8_t>(magicLetter(d.form))});
    put(out, d.sequence, 4);
    put(out, clamp16(d.x), 2);
    put(out, clamp16(d.y), 2);
    put(out, clamp16(d.width), 2);
    put(out, clamp16(d.height), 2);
    out.push_back(d.visible ? 1 : 0);
    out.push_back(d.form == CursorLaneForm::tkc3 ? d.buttons : 0);
    put(out, d.generation, 2);
    put(out, d.timeMs, 8);
    // The fields so far make 4 + 4 + 8 + 2 + 2 + 8 = 28 bytes; the event time brings the longer
    // forms to 36.
    if (d.form != CursorLaneForm::tkc1) put(out, d.eventUs, 8);
    return out;
}

std::optional<CursorLaneDatagram> decodeCursorLaneDatagram(ByteView in) {
    if (in.size() < 4 || in[0] != 'T' || in[1] != 'K' || in[2] != 'C') return std::nullopt;
    CursorLaneDatagram d;
    switch (in[3]) {
    case '1': d.form = CursorLaneForm::tkc1; break;
    case '2': d.form = CursorLaneForm::tkc2; break;
    case '3': d.form = CursorLaneForm::tkc3; break;
    default: return std::nullopt;
    }
    const size_t want = d.form == CursorLaneForm::tkc1 ? kCursorLaneShortSize : kCursorLaneLongSize;
    // An exact match, so trailing bytes are refused too and the offsets below stay inside the
    // buffer.
    if (in.size() != want) return std::nullopt;
    d.sequence = static_cast<uint32_t>(get(in, 4, 4));
    d.x = static_cast<int64_t>(get(in, 8, 2));
    d.y = static_cast<int64_t>(get(in, 10, 2));
    d.width = static_cast<int64_t>(get(in, 12, 2));
    d.height = static_cast<int64_t>(get(in, 14, 2));
    if (in[16] > 1) return std::nullopt;
    d.visible = in[16] == 1;
    d.buttons = in[17];
    d.generation = static_cast<uint16_t>(get(in, 18, 2));
    d.timeMs = get(in, 20, 8);
    if (d.form != CursorLaneForm::tkc1) d.eventUs = get(in, 28, 8);
    return d;
}

CursorLaneDatagram sessionCursorDatagram(const MonitorCursor& cursor, uint32_t sequence, int laneVersion) {
    CursorLaneDatagram d;
    d.form = laneVersion >= 3 ? CursorLaneForm::tkc3 : CursorLaneForm::tkc1;
    d.sequence = sequence;
    d.x = cursor.x;
    d.y = cursor.y;
    d.width = cursor.width;
    d.height = cursor.height;
    d.visible = cursor.visible;
    d.buttons = cursor.buttons.value_or(0);
    const double t = cursor.t.value_or(0);
    // NaN, infinite and negative times become 0, as they have no unsigned value; 12.9 becomes 12.
    d.timeMs = std::isfinite(t) && t > 0 ? static_cast<uint64_t>(t) : 0;
    d.eventUs = cursor.eventUs.value_or(d.timeMs * 1000);
    return d;
}

std::optional<Bytes> sealCursorLaneDatagram(SecureSessionTransport& transport, ByteView datagram) {
    try {
        return transport.sealDatagram(datagram);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool sameCursorState(const MonitorCursor& a, const MonitorCursor& b) {
    // A diagonal step of one pixel each way gives 2 and so counts as a change.
    const int64_t distance = std::llabs(a.x - b.x) + std::llabs(a.y - b.y);
    return distance <= 1 && a.visible == b.visible && a.width == b.width && a.height == b.height && a.type == b.type &&
           a.large == b.large && a.buttons == b.buttons;
}

}  // namespace tarnwick
