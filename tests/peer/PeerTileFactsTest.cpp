// The peer reads tile packets and cursor pictures by the wire formats' rules:
// a frame's band flag and its entry kinds, a cursor picture's size, hot spot
// and pixels; anything that breaks the rules reads as nothing. The stand-in
// profile offers what its options ask.
#include <gtest/gtest.h>

#include "protocol/Json.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/peer/PeerTileFacts.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick::peer {
namespace {

using namespace TilePacket;

// A tile packet with the given flags and entries (kind, payload length).
Bytes tilePacket(uint8_t flags, const std::vector<std::pair<uint8_t, uint32_t>>& entries) {
    Bytes out(headerSize);
    Header header;
    header.flags = flags;
    header.tileSize = 64;
    header.width = 640;
    header.height = 480;
    header.sequence = 77;
    header.entryCount = uint32_t(entries.size());
    writeHeader(out.data(), header);
    for (const auto& [kind, length] : entries) {
        // The kind sits at offset 4 and the length at offset 6, where the reader looks for them.
        // The 0xAB filler stands for tile data, which the reader skips.
        uint8_t head[entryHeadSize] = {0, 1, 0, 2, kind, 0, 0, 0, 0, 0};
        putU32(head + 6, length);
        out.insert(out.end(), head, head + entryHeadSize);
        out.insert(out.end(), length, 0xAB);
    }
    return out;
}

TEST(PeerTileFacts, ATilePacketGivesItsBandFlagAndEntryKinds) {
    // The repeated kind is split by another one, so the count of 2 shows that entries are summed
    // over the whole packet. A kind that is absent must read as 0.
    const auto facts = readTilePacketFacts(
        tilePacket(flagMoreBands, {{kindExactDeepSDR, 16}, {kindCopy, 4}, {kindExactDeepSDR, 16}}));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->sequence, 77u);
    EXPECT_TRUE(facts->moreBands);
    EXPECT_EQ(facts->entries(kindExactDeepSDR), 2);
    EXPECT_EQ(facts->entries(kindCopy), 1);
    EXPECT_EQ(facts->entries(kindExact), 0);
    EXPECT_FALSE(readTilePacketFacts(tilePacket(0, {{kindExact, 8}}))->moreBands);

    // An entry of 8 bytes is cut to 7 in one packet and followed by a stray byte in the other,
    // which covers both sides of the exact-end rule. The last broken packet is one byte shorter
    // than a header.
    Bytes cut = tilePacket(0, {{kindExact, 8}});
    cut.pop_back();
    Bytes longer = tilePacket(0, {{kindExact, 8}});
    longer.push_back(0);
    Bytes wrongVersion = tilePacket(0, {});
    wrongVersion[0] = 2;
    for (const Bytes& broken : {cut, longer, wrongVersion, Bytes(headerSize - 1, 1)})
        EXPECT_FALSE(readTilePacketFacts(broken));
}

// Builds the payload without checking it, and takes the pixel count apart from the size, so that
// tests can make the two disagree.
Bytes cursorPayload(uint8_t version, int w, int h, int hx, int hy, uint8_t format, size_t pixels) {
    Bytes out{version};
    for (int v : {w, h, hx, hy}) {
        // High byte first, the order in which the reader takes its 16-bit values.
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    out.push_back(format);
    // The blue byte carries the pixel's index, so a test can tell which pixel it got.
    for (size_t i = 0; i < pixels; ++i) out.insert(out.end(), {uint8_t(i), 0x20, 0x30, 0xFF});
    return out;
}

TEST(PeerTileFacts, ACursorPictureIsReadByItsOwnRules) {
    // The hot spot's x equals the width of 3, the largest value accepted; the broken case with 4
    // is the first one refused.
    const auto picture = readCursorPicture(cursorPayload(1, 3, 2, 3, 0, 2, 6));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->hotX, 3);
    EXPECT_EQ(picture->hotY, 0);
    ASSERT_EQ(picture->premultipliedBGRA.size(), 6u);
    // The last pixel has index 5 and the bytes 05 20 30 FF, which checks the offset and the byte
    // order together.
    EXPECT_EQ(picture->premultipliedBGRA[5], 0xFF302005u);

    struct Case {
        const char* name;
        Bytes payload;
    };
    // Each case departs from a valid 3 × 2 picture. "no pixels" has a length that agrees with its
    // zero width, so it is the test for an empty picture that must refuse it. "a pixel short" has
    // 30 bytes where 34 are due.
    const Case broken[] = {
        {"version 2", cursorPayload(2, 3, 2, 0, 0, 2, 6)},
        {"pixel format 1", cursorPayload(1, 3, 2, 0, 0, 1, 6)},
        {"a pixel short", cursorPayload(1, 3, 2, 0, 0, 2, 5)},
        {"hot spot right of it", cursorPayload(1, 3, 2, 4, 0, 2, 6)},
        {"no pixels", cursorPayload(1, 0, 2, 0, 0, 2, 0)},
        {"no head", Bytes{1, 0, 3}},
    };
    for (const auto& c : broken) EXPECT_FALSE(readCursorPicture(c.payload)) << c.name;
}

TEST(PeerTileFacts, TheStandInProfileOffersWhatItsOptionsAsk) {
    StandInDisplay display;
    // The profile is decoded with the session's own record type, so the checks cover what the JSON
    // text means to that type. With default options the three offers must read as unset or false,
    // and the protocol as 1.
    auto plain = decodeJsonRecord<MonitorDisplayProfile>(standInDisplayProfile(display));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->cursorImage);
    EXPECT_FALSE(plain->tileCopy);
    EXPECT_FALSE(plain->tileDeep);
    EXPECT_EQ(plain->tileProtocol, 1);

    // The options are switched on together, so this shows that the protocol rises to 2 but not
    // which option raises it. tileCopy keeps its number, while the deepTiles switch comes out as
    // 1.
    display.cursorOverlay = true;
    display.tileCopy = 2;
    display.deepTiles = true;
    display.bands = true;
    auto offered = decodeJsonRecord<MonitorDisplayProfile>(standInDisplayProfile(display));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->cursorImage, true);
    EXPECT_EQ(offered->tileCopy, 2);
    EXPECT_EQ(offered->tileDeep, 1);
    EXPECT_EQ(offered->tileProtocol, 2);
}

}  // namespace
}  // namespace tarnwick::peer
