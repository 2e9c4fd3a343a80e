/*
 * Pins the byte layout of tile packets and the results of the payload helpers, using small inputs
 * whose answers can be worked out by hand. The format tests compare written heads, headers and
 * framing byte by byte, then feed whole framed packets to the patch check. The payload tests run
 * the pixel differences and the LZ4 step on literal pixels, flat data or seeded noise. No state
 * passes from one test to another, so their order does not matter.
 */
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <random>

#include "tiles/TilePacketFormat.hpp"
#include "tiles/TilePayload.hpp"

namespace tarnwick {
namespace {

// A framed packet with the given entry kinds, each with a 4-byte payload.
Bytes framedPacket(const std::vector<uint8_t>& kinds, uint8_t packetKind = 0x24, uint8_t version = 1) {
    Bytes body(TilePacket::headerSize);
    TilePacket::Header h;
    h.tileSize = 64;
    h.width = 128;
    h.height = 128;
    h.entryCount = uint32_t(kinds.size());
    TilePacket::writeHeader(body.data(), h);
    // Has to follow writeHeader, which puts version 1 into byte 0; this lets a case ask for
    // another version.
    body[0] = version;
    for (uint8_t kind : kinds) {
        const size_t at = body.size();
        // An entry is 14 bytes here: a 10-byte head and 4 payload bytes, which resize leaves at
        // zero.
        body.resize(at + 14);
        TilePacket::writeEntryHead(body.data() + at, 0, 2, kind, 0, 4);
    }
    // The 5 framing bytes are a 4-byte length and the packet kind. writeFraming is given the body
    // size alone and counts the kind byte itself, so a 28-byte body is stored as length 29.
    Bytes packet(5 + body.size());
    TilePacket::writeFraming(packet.data(), body.size(), packetKind);
    std::copy(body.begin(), body.end(), packet.begin() + 5);
    return packet;
}

TEST(TilePacketFormatTest, HeaderAndEntryHeadsAreBigEndian) {
    uint8_t head[10];
    // Tile 131 in a grid of 40 columns is column 11 of row 3 (3 x 40 + 11), written as two 16-bit
    // numbers with the column first.
    TilePacket::writeEntryHead(head, 131, 40, TilePacket::kindExact, 1, 0x01020304);
    EXPECT_EQ(Bytes(head, head + 10), (Bytes{0x00, 0x0B, 0x00, 0x03, 1, 1, 1, 2, 3, 4}));

    uint8_t header[28];
    TilePacket::Header h{5, 64, 2560, 1440, 0xAABBCCDD, 0x0102030405060708ull, 7};
    TilePacket::writeHeader(header, h);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], 5);
    EXPECT_EQ(Bytes(header + 12, header + 16), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(TilePacket::readHeader(header), h);

    uint8_t framing[5];
    TilePacket::writeFraming(framing, 28, 0x24);
    EXPECT_EQ(Bytes(framing, framing + 5), (Bytes{0, 0, 0, 29, 0x24}));
}

TEST(TilePacketFormatTest, EdgeTilesFollowThePictureSize) {
    EXPECT_EQ(tileGeometry(39, 40, 64, 2560, 1440).tw, 64);  // 2560 = 40 x 64
    EXPECT_EQ(tileGeometry(49, 50, 64, 3200, 1800).tw, 64);  // 3200 = 50 x 64
    const TileGeometry last = tileGeometry(28 * 50, 50, 64, 3200, 1800);
    EXPECT_EQ(last.y0, 1792);
    EXPECT_EQ(last.th, 8);  // 1800 - 28 x 64
}

TEST(TilePacketFormatTest, PatchCheckWalksEntriesAndRejectsOtherPackets) {
    struct Case {
        const char* name;
        Bytes packet;
        bool expected;
    };
    Bytes truncated = framedPacket({TilePacket::kindExact, TilePacket::kindPatch});
    // Cutting 8 bytes removes the 4 payload bytes and 4 of the 10 head bytes. The kind byte is
    // still there, and the check must answer false all the same.
    truncated.resize(truncated.size() - 8);  // the patch head runs past the end
    const std::vector<Case> cases = {
        {"patch first", framedPacket({TilePacket::kindPatch, TilePacket::kindExact}), true},
        {"patch last", framedPacket({TilePacket::kindCopy, TilePacket::kindExact, TilePacket::kindPatch}), true},
        {"no patch", framedPacket({TilePacket::kindCopy, TilePacket::kindExact}), false},
        {"other packet kind", framedPacket({TilePacket::kindPatch}, 0x23), false},
        {"other version", framedPacket({TilePacket::kindPatch}, 0x24, 2), false},
        {"header only", framedPacket({}), false},
        {"truncated head", truncated, false},
    };
    for (const auto& c : cases) EXPECT_EQ(tilePacketHasKind8Entry(c.packet, 0x24), c.expected) << c.name;
}

TEST(TilePayloadTest, PatchDifferencesListsPixelsUpToTheLimit) {
    std::vector<uint32_t> cur(8 * 4, 7), ref(8 * 4, 7);
    cur[1 * 8 + 2] = 9;
    cur[3 * 8 + 7] = 10;
    uint16_t indices[4];
    uint32_t pixels[4];
    const auto* c = reinterpret_cast<const uint8_t*>(cur.data());
    const auto* r = reinterpret_cast<const uint8_t*>(ref.data());
    // Strides are in bytes (8 pixels x 4), while indices count pixels row by row: (2, 1) is 1 x 8
    // + 2 = 10 and (7, 3) is 3 x 8 + 7 = 31.
    EXPECT_EQ(patchDifferences(c, 32, r, 32, 8, 4, 2, indices, pixels), 2);
    EXPECT_EQ(indices[0], 10);
    EXPECT_EQ(pixels[0], 9u);
    EXPECT_EQ(indices[1], 31);
    EXPECT_EQ(pixels[1], 10u);
    // Two pixels differ, one more than this limit, so the result is -1 and not a shortened list.
    // Zero rows or equal pictures give 0, even with a limit of 0.
    EXPECT_EQ(patchDifferences(c, 32, r, 32, 8, 4, 1, indices, pixels), -1);
    EXPECT_EQ(patchDifferences(c, 32, r, 32, 8, 0, 1, indices, pixels), 0);
    EXPECT_EQ(patchDifferences(r, 32, r, 32, 8, 4, 0, indices, pixels), 0);
}

TEST(TilePayloadTest, CompressionFallsBackToRawBytes) {
    std::mt19937 random(3);
    Bytes noise(4096);
    for (auto& b : noise) b = uint8_t(random());
    Bytes out(8192, 0);
    EXPECT_EQ(compressLZ4Raw(noise.data(), noise.size(), out.data(), out.size(), false), (CompressResult{false, 4096}));
    EXPECT_EQ(compressLZ4Raw(noise.data(), noise.size(), out.data(), out.size(), true), (CompressResult{false, 4096}));
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), out.begin()));

    const Bytes flat(4096, 0x42);
    const auto packed = compressLZ4Raw(flat.data(), flat.size(), out.data(), out.size(), true);
    // Fatal, because the decoder below reads out as an LZ4 block of packed.length bytes, which
    // holds only if compression took place.
    ASSERT_TRUE(packed.compressed);
    Bytes back(4096);
    EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(out.data()), reinterpret_cast<char*>(back.data()),
                                  int(packed.length), 4096),
              4096);
    EXPECT_EQ(back, flat);
    // A capacity too small for the block is a failure, not a truncated block.
    EXPECT_EQ(lz4CompressBounded(noise.data(), noise.size(), out.data(), 100), 0u);
}

TEST(TilePayloadTest, ResidualDifferenceWrapsPerChannel) {
    // Channels are subtracted without a borrow between them: 0x10 - 0x20 gives 0xF0, and 0 minus
    // 1, 2 and 3 gives 0xFF, 0xFE and 0xFD.
    const uint32_t cur8[2] = {0x80102030u, 0xFF000000u};
    const uint32_t src8[2] = {0x11203040u, 0x00010203u};
    uint32_t out[2];
    ASSERT_TRUE(residualDifference(reinterpret_cast<const uint8_t*>(cur8), 8, reinterpret_cast<const uint8_t*>(src8), 8,
                                   out, 2, 1, false));
    EXPECT_EQ(out[0], 0x80F0F0F0u);  // colour bytes modulo 256, alpha of the current pixel
    EXPECT_EQ(out[1], 0xFFFFFEFDu);
    ASSERT_TRUE(residualDifference(reinterpret_cast<const uint8_t*>(cur8), 8, reinterpret_cast<const uint8_t*>(cur8), 8,
                                   out, 2, 1, false));
    EXPECT_EQ(out[0], 0x80000000u);

    const uint32_t curDeep[1] = {0xC0000001u};
    const uint32_t srcDeep[1] = {0xC0000002u | (5u << 10)};
    ASSERT_TRUE(residualDifference(reinterpret_cast<const uint8_t*>(curDeep), 4, reinterpret_cast<const uint8_t*>(srcDeep),
                                   4, out, 1, 1, true));
    // Deep channels wrap modulo 1024: 1 - 2 is 1023 and 0 - 5 is 1019. The top two bits come out
    // as zero, so pixels whose alpha differs have no residual and the call below returns false.
    EXPECT_EQ(out[0], 1023u | (1019u << 10));
    const uint32_t otherAlpha[1] = {0x40000001u};
    EXPECT_FALSE(residualDifference(reinterpret_cast<const uint8_t*>(curDeep), 4,
                                    reinterpret_cast<const uint8_t*>(otherAlpha), 4, out, 1, 1, true));
}

}  // namespace
}  // namespace tarnwick
