/*
 * Feeds small hand-made BGRX pictures through the capture conversion and compares bytes. One test
 * fixes the results for equal, halved and doubled sizes; the other holds the one-pass deep
 * conversion to the result of the two separate steps.
 */
#include <gtest/gtest.h>

#include "display/x11/X11CaptureConversion.hpp"
#include "display/x11/X11CaptureEngine.hpp"

namespace tarnwick {
namespace {

// Rows are packed without padding, so whole pixel vectors can be compared directly.
CaptureSurface surfaceOf(uint32_t w, uint32_t h) {
    CaptureSurface s;
    s.width = w;
    s.height = h;
    s.bytesPerRow = w * 4;
    s.pixels.assign(size_t(w) * h * 4, 0);
    return s;
}

TEST(X11CaptureConversion, CopiesAveragesOrSamplesAndMakesAlphaOpaque) {
    // 4 × 2 source, pad byte 0: blue channel counts 0..7, green 10×, red constant.
    std::vector<uint8_t> source;
    for (int i = 0; i < 8; ++i) source.insert(source.end(), {uint8_t(i), uint8_t(10 * i), 200, 0});

    auto same = surfaceOf(4, 2);
    x11::CaptureEngine::convert(source.data(), 4, 2, same);
    EXPECT_EQ(same.row(1)[4], 5);
    EXPECT_EQ(same.row(1)[7], 0xFF);

    auto half = surfaceOf(2, 1);
    // Each output pixel averages a 2 × 2 block, and the added 2 rounds: a blue sum of 10 gives 12
    // / 4 = 3 instead of 2.
    x11::CaptureEngine::convert(source.data(), 4, 2, half);
    EXPECT_EQ(half.row(0)[0], 3);   // (0 + 1 + 4 + 5 + 2) / 4
    EXPECT_EQ(half.row(0)[4], 5);   // (2 + 3 + 6 + 7 + 2) / 4
    EXPECT_EQ(half.row(0)[1], 25);  // (0 + 10 + 40 + 50 + 2) / 4
    EXPECT_EQ(half.row(0)[2], 200);
    EXPECT_EQ(half.row(0)[3], 0xFF);

    auto wide = surfaceOf(8, 2);
    x11::CaptureEngine::convert(source.data(), 4, 2, wide);
    EXPECT_EQ(wide.row(1)[4 * 7], 7);  // nearest pixel
    EXPECT_EQ(wide.row(0)[4 * 3 + 3], 0xFF);
}

// The one-pass deep conversion gives the words of the plain conversion widened
// afterwards, for every width around the vector step, the pad byte ignored.
TEST(X11CaptureConversion, DeepConversionEqualsConversionThenWidening) {
    using x11::PixelRect;
    for (uint32_t w : {1u, 3u, 4u, 5u, 8u, 13u}) {
        const uint32_t h = 3;
        std::vector<uint8_t> source(size_t(w) * h * 4);
        // The pattern also fills the pad bytes with varying values, so a conversion that let them
        // through would differ.
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + 11);
        const x11::SourcePixels pixels{source.data(), size_t(w) * 4, {0, 0, w, h}};
        // The first map keeps the size; the second adds one output column, so scaling is compared
        // as well.
        for (const x11::ScaleMap map : {x11::ScaleMap{w, h, w, h}, x11::ScaleMap{w, h, w + 1, h}}) {
            auto expected = surfaceOf(map.outputWidth, h);
            auto fused = surfaceOf(map.outputWidth, h);
            const PixelRect all{0, 0, map.outputWidth, h};
            x11::convertRect(pixels, map, all, expected);
            // Widens the surface in place, so it must follow the plain conversion.
            x11::widenToDeep(expected, all);
            x11::convertRectToDeep(pixels, map, all, fused);
            EXPECT_EQ(fused.pixels, expected.pixels) << "width " << w << " to " << map.outputWidth;
        }
    }
}

}  // namespace
}  // namespace tarnwick
