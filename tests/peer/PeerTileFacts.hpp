#pragma once
// What a receiver reads off two kinds of packets without drawing them: the
// facts of a tile packet (its header, whether more bands of the frame follow,
// the kinds of its entries) and the picture of a `cursorImage` message. Both
// follow the wire formats' own rules; a packet that breaks them reads as none.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick::peer {

struct TilePacketFacts {
    uint32_t sequence = 0;
    uint8_t flags = 0;
    bool moreBands = false;  // another band packet of the same frame follows
    std::map<uint8_t, int> entriesByKind;
    int entries(uint8_t kind) const;
};
// The payload of a tile-frame packet (no control framing).
std::optional<TilePacketFacts> readTilePacketFacts(ByteView payload);

struct CursorPicture {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> premultipliedBGRA;  // B in the low byte, A in the high one
};
// The payload of a `cursorImage` message: version 1, width, height and hot
// spot (big-endian 16-bit, the hot spot inside the picture), pixel format 2,
// then width × height pixels of 4 bytes B, G, R, A.
std::optional<CursorPicture> readCursorPicture(ByteView payload);

}  // namespace tarnwick::peer
