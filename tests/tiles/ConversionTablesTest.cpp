/*
 * Checks the 10-bit to 8-bit lookup tables, the packed-pixel converter built for such input, and
 * the BGRA to 4:2:0 conversion. The expected values come from small floating-point models in the
 * test itself, so an error in a table is not repeated in its check. The table tests compare single
 * entries with a formula; the pixel tests run small images through the converters and compare the
 * output bytes, exactly or within a rounding tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tiles/ConversionTables.hpp"

namespace tarnwick {
namespace {

// SMPTE ST 2084 inverse EOTF: absolute luminance (cd/m²) to a signal in 0...1.
double pqEncode(double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    double y = std::pow(nits / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// IEC 61966-2-1 sRGB encoding of linear light in 0...1.
double srgbEncode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

TEST(ConversionTables, LinearTableMapsTenBitsOntoEight) {
    const auto& table = linearTenToEightTable();
    EXPECT_EQ(table[0], 0);
    // 512 * 255 / 1023 is 127.6, so rounding to nearest gives 128 where truncation would give 127.
    EXPECT_EQ(table[512], 128);
    EXPECT_EQ(table[1023], 255);
    for (int i = 0; i < 1024; ++i) {
        EXPECT_EQ(table[static_cast<size_t>(i)], static_cast<int>(std::floor(i * 255.0 / 1023 + 0.5))) << i;
    }
}

TEST(ConversionTables, PQTableAgreesWithThePublishedCurves) {
    const auto& table = pqTenToEightTable();
    EXPECT_EQ(table[0], 0);
    // 100 cd/m² is SDR white: every code at or above it is 255, the one below is not.
    int whiteCode = static_cast<int>(std::ceil(pqEncode(100) * 1023));
    // pqEncode(100) * 1023 is about 519.8, so whiteCode is 520 and the strict check below falls on
    // code 518.
    EXPECT_NEAR(pqEncode(100), 0.5081, 0.0001);
    for (int i = whiteCode; i < 1024; ++i) EXPECT_EQ(table[static_cast<size_t>(i)], 255) << i;
    EXPECT_LT(table[static_cast<size_t>(whiteCode - 2)], 255);
    // Luminances in between land on the sRGB value of luminance / 100, within the
    // quantisation of a 10-bit code.
    for (double nits : {0.1, 1.0, 5.0, 10.0, 18.0, 30.0, 50.0, 80.0}) {
        int code = static_cast<int>(std::lround(pqEncode(nits) * 1023));
        // For 18 cd/m² this is srgbEncode(0.18) * 255, about 117.6, so the table may hold 116 to
        // 119 there.
        double expected = srgbEncode(nits / 100) * 255;
        EXPECT_NEAR(table[static_cast<size_t>(code)], expected, 2.0) << nits << " cd/m²";
    }
    // Equal neighbours are allowed, since 1024 codes share 256 values; a drop would make a
    // brighter code come out darker.
    for (int i = 1; i < 1024; ++i) EXPECT_GE(table[static_cast<size_t>(i)], table[static_cast<size_t>(i - 1)]);
}

// Packs two alpha bits on top, then ten bits each of red, green and blue, with blue lowest.
// Nothing is masked: a component above 1023 would spill into its neighbour.
uint32_t deepWord(int alpha, int r, int g, int b) {
    return static_cast<uint32_t>(alpha) << 30 | static_cast<uint32_t>(r) << 20 | static_cast<uint32_t>(g) << 10 |
           static_cast<uint32_t>(b);
}

TEST(ConversionTables, DeepPixelsBecomeBGRAWithOpaqueAlpha) {
    const uint32_t source[4] = {deepWord(3, 1023, 512, 0), deepWord(0, 0, 1023, 512), deepWord(1, 4, 8, 12),
                                deepWord(2, 1020, 1021, 1022)};
    uint8_t out[16];
    deepTo8Bit(3, reinterpret_cast<const uint8_t*>(source), 8, out, 2, 2);
    // Bytes are in B, G, R, A order. The third pixel has red 4, green 8, blue 12 and becomes 3, 2,
    // 1; in the fourth, 1020 gives 254 while 1021 (254.502) already rounds to 255. The source
    // alphas 3, 0, 1, 2 all come out as 255.
    const uint8_t expected[16] = {0, 128, 255, 255, 128, 255, 0, 255, 3, 2, 1, 255, 255, 255, 254, 255};
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);

    deepTo8Bit(deepCodePQ, reinterpret_cast<const uint8_t*>(source), 8, out, 2, 2);
    EXPECT_EQ(out[2], 255);  // 1023 is far above SDR white
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 255);
}

// BT.709 in 8-bit video range, straight from the published matrix.
struct YCbCr {
    double y, cb, cr;
};
YCbCr bt709(double r, double g, double b) {
    // Inputs are full-range 0...255 values. The result stays unrounded, so that the comparisons
    // below can allow for the converter's own rounding.
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    double cb = (b - y) / 1.8556;
    double cr = (r - y) / 1.5748;
    return {16 + 219 * y / 255, 128 + 224 * cb / 255, 128 + 224 * cr / 255};
}

TEST(ConversionTables, BGRATo420FollowsBT709VideoRange) {
    const int w = 8, h = 6;
    std::vector<uint8_t> bgra(static_cast<size_t>(w * h * 4));
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& byte : bgra) byte = static_cast<uint8_t>(random());
    // Named colours in the first 2 x 2 blocks.
    auto paint = [&](int bx, int by, uint8_t b, uint8_t g, uint8_t r) {
        // Filling a whole 2 x 2 block gives its chroma pair a single colour, with no neighbour
        // averaged in.
        for (int y = by; y < by + 2; ++y) {
            for (int x = bx; x < bx + 2; ++x) {
                uint8_t* p = &bgra[static_cast<size_t>((y * w + x) * 4)];
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
        }
    };
    paint(0, 0, 255, 255, 255);
    paint(2, 0, 0, 0, 0);
    paint(4, 0, 0, 0, 255);

    std::vector<uint8_t> out(yuv420Size(w, h));
    convertBGRATo420(bgra.data(), w * 4, w, h, out.data());
    const uint8_t* luma = out.data();
    // Chroma follows the luma plane as interleaved Cb, Cr pairs, one pair per 2 x 2 block.
    const uint8_t* chroma = out.data() + w * h;
    EXPECT_EQ(luma[0], 235);
    EXPECT_EQ(chroma[0], 128);
    EXPECT_EQ(chroma[1], 128);
    EXPECT_EQ(luma[2], 16);
    EXPECT_EQ(luma[4], 63);     // red: 16 + 219 * 0.2126
    EXPECT_EQ(chroma[4], 102);  // Cb of red
    EXPECT_EQ(chroma[5], 240);  // Cr of red

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &bgra[static_cast<size_t>((y * w + x) * 4)];
            // Half a level covers rounding to the nearest integer; the extra 0.01 absorbs small
            // arithmetic differences.
            EXPECT_NEAR(luma[y * w + x], bt709(p[2], p[1], p[0]).y, 0.51) << x << "," << y;
        }
    }
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = &bgra[static_cast<size_t>(((y + dy) * w + x + dx) * 4)];
                    b += p[0] / 4.0, g += p[1] / 4.0, r += p[2] / 4.0;
                }
            }
            auto expected = bt709(r, g, b);
            // A chroma row is w bytes long and serves two luma rows, so the block at x = 4, y = 2
            // has Cb at w + 4 and Cr right after it.
            EXPECT_NEAR(chroma[(y / 2) * w + x], expected.cb, 0.51);
            EXPECT_NEAR(chroma[(y / 2) * w + x + 1], expected.cr, 0.51);
        }
    }
}

}  // namespace
}  // namespace tarnwick
