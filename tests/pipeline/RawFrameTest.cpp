/*
 * Checks the two stages that carry a picture uncompressed: NV12Converter turns BGRA pixels into a
 * luma plane and an interleaved chroma plane, and rawFramePayload puts a 17-byte header before
 * those planes. The payload tests build planes from a byte pattern, so layout is checked apart
 * from colour conversion. The converter tests use block pictures and compare the samples with
 * separately computed BT.709 values. Both stages must answer bad input with an empty result.
 */
#include <gtest/gtest.h>

#include "pipeline/VideoRoutePackets.hpp"
#include "pipeline/linux/NV12Converter.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/pipeline/VideoRouteTestSupport.hpp"

namespace tarnwick {
namespace {

using testing::makeBlockPicture;

// One format byte is followed by four big-endian 32-bit numbers at offsets 1, 5, 9 and 13, so the
// plane bytes begin at 17.
struct Header {
    uint8_t format;
    uint32_t width, height, lumaStride, chromaStride;
};
// Reads without a bounds check of its own, so the caller must first make sure that the payload
// holds at least 17 bytes.
Header readHeader(const Bytes& payload) {
    return {payload[0], readBigEndianUInt32(payload, 1), readBigEndianUInt32(payload, 5),
            readBigEndianUInt32(payload, 9), readBigEndianUInt32(payload, 13)};
}

// NV12 planes over a buffer whose every byte says where it lies.
struct PlaneBuffers {
    Bytes luma, chroma;
    NV12Planes view;
    // The view points into the two vectors, so it is set only after they have their final size.
    // Resizing them later, or using the view of a copied PlaneBuffers after the original is gone,
    // would leave dangling pointers.
    PlaneBuffers(uint32_t width, uint32_t height, uint32_t lumaStride, uint32_t chromaStride, uint32_t chromaRows) {
        luma.resize(size_t(height) * lumaStride);
        chroma.resize(size_t(chromaRows) * chromaStride);
        // Since 7 and 13 are odd, the values repeat only after 256 bytes, and a plane copied a few
        // bytes off shows up as a mismatch. The extra 1 makes the chroma plane start differently
        // from luma.
        for (size_t i = 0; i < luma.size(); ++i) luma[i] = uint8_t(i * 7);
        for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = uint8_t(i * 13 + 1);
        view = {luma.data(), chroma.data(), width, height, lumaStride, chromaStride, chromaRows};
    }
};

TEST(RawFrame, PayloadSizeAndHeaderFields) {
    struct Case {
        uint32_t width, height, lumaStride, chromaStride, chromaRows;
    };
    const Case cases[] = {
        {2560, 1440, 2560, 2560, 720},  // a 1440p capture, no padding
        {100, 51, 128, 128, 26},         // padded rows, odd height
        {1, 1, 64, 64, 1},
    };
    for (const Case& c : cases) {
        PlaneBuffers planes(c.width, c.height, c.lumaStride, c.chromaStride, c.chromaRows);
        const auto payload = rawFramePayload(planes.view);
        ASSERT_TRUE(payload);
        // For the 100 x 51 case this is 17 + 51 * 128 + 26 * 128 = 9873 bytes. It is an ASSERT
        // because the header read and the plane comparisons below rely on that length.
        ASSERT_EQ(payload->size(), 17 + size_t(c.height) * c.lumaStride + size_t(c.chromaRows) * c.chromaStride);
        const Header h = readHeader(*payload);
        EXPECT_EQ(h.format, 1);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.lumaStride, c.lumaStride);
        EXPECT_EQ(h.chromaStride, c.chromaStride);
        // Rows as laid out in memory, padding included: luma, then chroma.
        EXPECT_TRUE(std::equal(planes.luma.begin(), planes.luma.end(), payload->begin() + 17));
        // Chroma follows the last luma row with no gap; in the 100 x 51 case it starts at 17 +
        // 6528 = 6545.
        EXPECT_TRUE(std::equal(planes.chroma.begin(), planes.chroma.end(),
                               payload->begin() + 17 + long(planes.luma.size())));
    }
}

TEST(RawFrame, PacketIsTheFramedPayload) {
    PlaneBuffers planes(64, 32, 64, 64, 16);
    const auto packet = makeRawFramePacket(planes.view);
    ASSERT_TRUE(packet);
    EXPECT_EQ(*packet, makeMonitorPacket(MonitorPacketType::rawFrame, *rawFramePayload(planes.view)));
}

TEST(RawFrame, NoPacketWithoutPlanes) {
    PlaneBuffers planes(64, 32, 64, 64, 16);
    // Each copy loses one pointer and keeps valid sizes and strides, so the refusal can only come
    // from the missing plane.
    NV12Planes noLuma = planes.view;
    noLuma.luma = nullptr;
    NV12Planes noChroma = planes.view;
    noChroma.chroma = nullptr;
    EXPECT_FALSE(rawFramePayload(noLuma));
    EXPECT_FALSE(makeRawFramePacket(noLuma));
    EXPECT_FALSE(rawFramePayload(noChroma));
    EXPECT_FALSE(makeRawFramePacket(noChroma));
}

// Every 2 x 2 block of the picture is one colour, so each luma sample and each
// chroma pair must match the BT.709 video-range formulas within rounding. An
// odd width resamples chroma by slightly less than half, which blurs across
// blocks: there only luma is held to rounding.
void expectNV12OfBlocks(const testing::BgraImage& image, const NV12Planes& nv12) {
    // Both sides must be even for a 2 x 2 block to map onto exactly one chroma pair.
    const bool chromaExact = image.width % 2 == 0 && image.height % 2 == 0;
    int worstY = 0, worstC = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixels.data() + y * image.bytesPerRow + x * 4;
            const testing::YCbCr e = testing::bt709VideoRange(p[0], p[1], p[2]);
            worstY = std::max(worstY, std::abs(nv12.luma[y * nv12.lumaBytesPerRow + x] - e.y));
            if (chromaExact && x % 2 == 0 && y % 2 == 0) {
                // A chroma row holds one two-byte pair for every two pixels, so at even x the
                // pair's byte offset is x itself. Pixel (6, 4) reads bytes 6 and 7 of chroma row
                // 2.
                const uint8_t* c = nv12.chroma + (y / 2) * nv12.chromaBytesPerRow + x;
                worstC = std::max({worstC, std::abs(c[0] - e.cb), std::abs(c[1] - e.cr)});
            }
        }
    }
    // Only the largest error is kept and judged once, so a bad picture gives one failure rather
    // than one for each pixel.
    EXPECT_LE(worstY, 1);
    EXPECT_LE(worstC, 2);
}

TEST(NV12Converter, MatchesBT709VideoRangeWithinRounding) {
    NV12Converter converter;
    const auto image = makeBlockPicture(96, 48, 0, 12);
    const auto nv12 = converter.convert(image.view());
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->width, 96u);
    EXPECT_EQ(nv12->height, 48u);
    EXPECT_EQ(nv12->chromaHeight, 24u);
    EXPECT_EQ(nv12->lumaBytesPerRow % NV12Converter::kRowAlignment, 0u);
    // 96 pixels need 48 pairs of two bytes; padding may make the row longer.
    EXPECT_GE(nv12->chromaBytesPerRow, 96u);
    expectNV12OfBlocks(image, *nv12);
}

TEST(NV12Converter, FollowsSizeChangesAndOddSizes) {
    NV12Converter converter;
    const auto larger = makeBlockPicture(128, 64, 2);
    const auto first = converter.convert(larger.view());
    ASSERT_TRUE(first);
    // Checked before the converter is used again, so the test does not depend on the first planes
    // outliving a second conversion.
    expectNV12OfBlocks(larger, *first);
    const auto odd = makeBlockPicture(101, 51, 1);
    const auto nv12 = converter.convert(odd.view());
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->width, 101u);
    EXPECT_EQ(nv12->height, 51u);
    // Odd sizes round up: 51 rows need 26 chroma rows, and 101 columns need 51 pairs, which is 102
    // bytes and one more than the luma row.
    EXPECT_EQ(nv12->chromaHeight, 26u);
    EXPECT_GE(nv12->chromaBytesPerRow, 102u);
    EXPECT_GE(nv12->lumaBytesPerRow, 101u);
    expectNV12OfBlocks(odd, *nv12);
}

TEST(NV12Converter, RefusesInvalidPictures) {
    NV12Converter converter;
    const auto image = makeBlockPicture(32, 32, 0);
    BgraPicture noPixels = image.view();
    noPixels.pixels = nullptr;
    BgraPicture shortRows = image.view();
    // One byte short of the 128 that 32 BGRA pixels take, the smallest error a row length can
    // have.
    shortRows.bytesPerRow = 32 * 4 - 1;
    BgraPicture empty = image.view();
    empty.height = 0;
    for (const BgraPicture& p : {noPixels, shortRows, empty}) EXPECT_FALSE(converter.convert(p));
    EXPECT_TRUE(converter.convert(image.view())) << "a refusal leaves the converter usable";
}

}  // namespace
}  // namespace tarnwick
