#pragma once
// Byte layout of a tile packet: optional control framing, a 28-byte header and
// entries with a 10-byte head. All multi-byte integers are big-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Bytes.hpp"

namespace tarnwick {

namespace TilePacket {

constexpr uint8_t version = 1;
constexpr size_t framingSize = 5;
constexpr size_t headerSize = 28;
constexpr size_t entryHeadSize = 10;
constexpr size_t copyEntrySize = entryHeadSize + 4;
constexpr size_t screensEntrySize = entryHeadSize + 4;
// A screens entry byte that means "no save" or "no restore".
constexpr uint8_t noScreen = 255;

// Header flag bits.
constexpr uint8_t flagFullRefresh = 1;
constexpr uint8_t flagDisplayP3 = 2;
constexpr uint8_t flagMoreBands = 4;
constexpr uint8_t flagHitch = 8;

// Entry kinds. The tile arrays keep the kind as its wire byte (0 = none yet).
enum class EntryKind : uint8_t {
    none = 0,
    exact = 1,
    motion = 2,
    exactDeepSDR = 3,
    exactDeepHDR = 4,
    copy = 5,
    residual = 6,
    screens = 7,
    patch = 8,
};
constexpr uint8_t kindExact = uint8_t(EntryKind::exact);
constexpr uint8_t kindMotion = uint8_t(EntryKind::motion);
constexpr uint8_t kindExactDeepSDR = uint8_t(EntryKind::exactDeepSDR);
constexpr uint8_t kindExactDeepHDR = uint8_t(EntryKind::exactDeepHDR);
constexpr uint8_t kindCopy = uint8_t(EntryKind::copy);
constexpr uint8_t kindResidual = uint8_t(EntryKind::residual);
constexpr uint8_t kindScreens = uint8_t(EntryKind::screens);
constexpr uint8_t kindPatch = uint8_t(EntryKind::patch);
// One of the exact kinds (8-bit, deep SDR, deep HDR): the tile is lossless.
constexpr bool isExactKind(uint8_t kind) {
    return kind == kindExact || kind == kindExactDeepSDR || kind == kindExactDeepHDR;
}

// Bytes of a patch entry of n pixels on the wire, head included.
constexpr size_t patchEntrySize(size_t pixels) { return 6 * pixels + 14; }

inline void putU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void putU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void putU64(uint8_t* p, uint64_t v) {
    putU32(p, uint32_t(v >> 32));
    putU32(p + 4, uint32_t(v));
}
inline uint16_t getU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t getU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t getU64(const uint8_t* p) { return (uint64_t(getU32(p)) << 32) | getU32(p + 4); }

struct Header {
    uint8_t flags = 0;
    uint16_t tileSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sequence = 0;
    uint64_t captureTimeNs = 0;
    uint32_t entryCount = 0;
    bool operator==(const Header&) const = default;
};

// Writes the control framing (length = body + 1, then the kind byte); 5 bytes.
inline void writeFraming(uint8_t* out, size_t bodyLength, uint8_t packetKind) {
    putU32(out, uint32_t(bodyLength + 1));
    out[4] = packetKind;
}

inline void writeHeader(uint8_t* out, const Header& h) {
    out[0] = version;
    out[1] = h.flags;
    putU16(out + 2, h.tileSize);
    putU32(out + 4, h.width);
    putU32(out + 8, h.height);
    putU32(out + 12, h.sequence);
    putU64(out + 16, h.captureTimeNs);
    putU32(out + 24, h.entryCount);
}

inline Header readHeader(const uint8_t* in) {
    Header h;
    h.flags = in[1];
    h.tileSize = getU16(in + 2);
    h.width = getU32(in + 4);
    h.height = getU32(in + 8);
    h.sequence = getU32(in + 12);
    h.captureTimeNs = getU64(in + 16);
    h.entryCount = getU32(in + 24);
    return h;
}

inline void writeEntryHead(uint8_t* out, uint32_t tileIndex, int cols, uint8_t kind,
                           uint8_t compressed, uint32_t length) {
    putU16(out, uint16_t(tileIndex % uint32_t(cols)));
    putU16(out + 2, uint16_t(tileIndex / uint32_t(cols)));
    out[4] = kind;
    out[5] = compressed;
    putU32(out + 6, length);
}

// A copy entry of one tile: kind 5, length 4, then dx and dy (int16).
inline void writeCopyEntry(uint8_t* out, uint32_t tileIndex, int cols, int dx, int dy) {
    writeEntryHead(out, tileIndex, cols, kindCopy, 0, 4);
    putU16(out + 10, uint16_t(int16_t(dx)));
    putU16(out + 12, uint16_t(int16_t(dy)));
}

// The screens entry: column 0, row 0, save slot then restore slot.
inline void writeScreensEntry(uint8_t* out, uint8_t save, uint8_t restore) {
    writeEntryHead(out, 0, 1, kindScreens, 0, 4);
    out[10] = save;
    out[11] = restore;
    out[12] = 0;
    out[13] = 0;
}

}  // namespace TilePacket

// The rectangle of a tile; edge tiles are narrower or shorter.
struct TileGeometry {
    int x0 = 0;
    int y0 = 0;
    int tw = 0;
    int th = 0;
    bool operator==(const TileGeometry&) const = default;
};

inline TileGeometry tileGeometry(int index, int cols, int tile, int width, int height) {
    TileGeometry g;
    g.x0 = (index % cols) * tile;
    g.y0 = (index / cols) * tile;
    g.tw = width - g.x0 < tile ? width - g.x0 : tile;
    g.th = height - g.y0 < tile ? height - g.y0 : tile;
    return g;
}

// True when the tile packet body (header first, no framing) holds an entry of
// `entryKind`. Walks at most entryCount heads and stops at the first head that
// would run past the data.
bool tilePacketBodyHoldsEntry(ByteView body, uint8_t entryKind);

// True when `packet` is a framed tile packet of kind `expectedKind`, version 1,
// longer than 32 bytes, holding a patch entry. Walks at most entryCount heads
// and stops at the first head that would run past the data.
bool tilePacketHasKind8Entry(ByteView packet, uint8_t expectedKind);

// True when `packet` is a framed tile packet of kind `expectedKind`, version 1,
// with a whole header, marked as a full refresh: the first packet of a whole
// picture.
bool tilePacketIsFullRefresh(ByteView packet, uint8_t expectedKind);

}  // namespace tarnwick
