/*
 * Answers yes-or-no questions about a tile packet from its framing, header and entry heads alone,
 * without decoding a payload.
 */
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick {

bool tilePacketBodyHoldsEntry(ByteView body, uint8_t entryKind) {
    using namespace TilePacket;
    if (body.size() < headerSize) return false;
    const uint32_t count = getU32(body.data() + 24);
    size_t at = headerSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + entryHeadSize > body.size()) return false;
        if (body[at + 4] == entryKind) return true;
        // The length field leaves out the 10-byte head, so a copy entry with length 4 moves the
        // walk 14 bytes on.
        at += entryHeadSize + size_t(getU32(body.data() + at + 6));
    }
    return false;
}

bool tilePacketHasKind8Entry(ByteView packet, uint8_t expectedKind) {
    using namespace TilePacket;
    if (packet.size() <= framingSize + headerSize - 1) return false;  // 32 bytes or less
    if (packet[4] != expectedKind || packet[5] != version) return false;
    return tilePacketBodyHoldsEntry(packet.subspan(framingSize), kindPatch);
}

bool tilePacketIsFullRefresh(ByteView packet, uint8_t expectedKind) {
    using namespace TilePacket;
    if (packet.size() < framingSize + headerSize) return false;
    if (packet[4] != expectedKind || packet[5] != version) return false;
    // The flags are byte 1 of the header, so behind 5 bytes of framing they sit at offset 6.
    return (packet[6] & flagFullRefresh) != 0;
}

}  // namespace tarnwick
