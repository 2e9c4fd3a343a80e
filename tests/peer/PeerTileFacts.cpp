/*
 * Walks two binary layouts without drawing anything. Both readers check lengths before they read
 * and accept a payload only when it ends exactly where its own fields say, so a cut or padded
 * packet gives no result.
 */
#include "tests/peer/PeerTileFacts.hpp"

#include "tiles/TilePacketFormat.hpp"

namespace tarnwick::peer {

// A kind that did not occur counts as 0; find() leaves the map unchanged.
int TilePacketFacts::entries(uint8_t kind) const {
    auto it = entriesByKind.find(kind);
    return it == entriesByKind.end() ? 0 : it->second;
}

std::optional<TilePacketFacts> readTilePacketFacts(ByteView payload) {
    using namespace TilePacket;
    if (payload.size() < headerSize || payload[0] != version) return std::nullopt;
    const Header header = readHeader(payload.data());
    TilePacketFacts facts;
    facts.sequence = header.sequence;
    facts.flags = header.flags;
    facts.moreBands = (header.flags & flagMoreBands) != 0;
    size_t at = headerSize;
    // `at` stays within the payload on every pass. A false entry count cannot run on, because the
    // loop returns at the first head that does not fit.
    for (uint32_t n = 0; n < header.entryCount; ++n) {
        if (at + entryHeadSize > payload.size()) return std::nullopt;
        const uint8_t kind = payload[at + 4];
        const uint32_t length = getU32(payload.data() + at + 6);
        at += entryHeadSize;
        // Comparing with the bytes left avoids adding an unchecked length to `at`. An entry
        // claiming 8 bytes with 7 left is refused.
        if (length > payload.size() - at) return std::nullopt;
        at += length;
        facts.entriesByKind[kind] += 1;
    }
    if (at != payload.size()) return std::nullopt;
    return facts;
}

std::optional<CursorPicture> readCursorPicture(ByteView payload) {
    constexpr size_t head = 10;
    if (payload.size() < head || payload[0] != 1 || payload[9] != 2) return std::nullopt;
    CursorPicture picture;
    picture.width = TilePacket::getU16(payload.data() + 1);
    picture.height = TilePacket::getU16(payload.data() + 3);
    picture.hotX = TilePacket::getU16(payload.data() + 5);
    picture.hotY = TilePacket::getU16(payload.data() + 7);
    const size_t count = size_t(picture.width) * size_t(picture.height);
    // A hot spot equal to the width or height is still accepted. The exact size test comes before
    // the resize, so a large size in the head allocates nothing unless the pixels are really
    // there.
    if (count == 0 || picture.hotX > picture.width || picture.hotY > picture.height ||
        payload.size() != head + count * 4)
        return std::nullopt;
    picture.premultipliedBGRA.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = payload.data() + head + i * 4;
        // The bytes 05 20 30 FF become 0xFF302005. Each byte is widened first, so the shift by 24
        // does not run into the sign bit of an int.
        picture.premultipliedBGRA[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return picture;
}

}  // namespace tarnwick::peer
