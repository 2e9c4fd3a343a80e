#include "tiles/TilePacketFormat.hpp"

namespace tarnwick {

bool tilePacketHasKind8Entry(ByteView packet, uint8_t expectedKind) {
    using namespace TilePacket;
    if (packet.size() <= framingSize + headerSize - 1) return false;  // 32 bytes or less
    if (packet[4] != expectedKind || packet[5] != version) return false;
    const uint8_t* body = packet.data() + framingSize;
    const size_t bodySize = packet.size() - framingSize;
    const uint32_t count = getU32(body + 24);
    size_t at = headerSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + entryHeadSize > bodySize) return false;
        if (body[at + 4] == kindPatch) return true;
        const uint64_t length = getU32(body + at + 6);
        at += entryHeadSize + length;
    }
    return false;
}

}  // namespace tarnwick
