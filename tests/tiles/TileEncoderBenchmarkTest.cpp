/*
 * Checks the encoder benchmark in three steps: it gives up when its deadline has passed, its
 * synthetic frames change in each tile column from one frame to the next, and a full run on a pool
 * yields a positive mean.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TileEncoderBenchmark.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {
namespace {

TEST(TileEncoderBenchmark, DeadlineInThePastAnswersAbsentAtOnce) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(benchmarkTileEncoder(false, 0, 1, systemUptime() - 1), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(TileEncoderBenchmark, EveryFrameChangesEveryTile) {
    const int width = 640, height = 2;
    for (bool deep : {false, true}) {
        std::vector<uint32_t> a(width * height), b(width * height);
        for (int i = 0; i + 1 < benchmarkFrames; ++i) {
            fillBenchmarkFrame(a.data(), width, height, i, deep);
            fillBenchmarkFrame(b.data(), width, height, i + 1, deep);
            // Since rows repeat, comparing one row of two frames settles the matter for tiles of
            // any height.
            EXPECT_TRUE(std::equal(a.begin(), a.begin() + width, a.begin() + width));  // rows repeat
            for (int x0 = 0; x0 < width; x0 += 64) {
                bool differs = false;
                for (int x = x0; x < x0 + 64; ++x) differs = differs || a[x] != b[x];
                EXPECT_TRUE(differs) << "frame " << i << " tile column " << x0 / 64;
            }
            // Both pixel layouts keep alpha in the top bits, and two set bits are full alpha for
            // the 10-bit one.
            for (uint32_t pixel : a) EXPECT_EQ(pixel >> 30, 3u);
        }
    }
    std::vector<uint32_t> row(8);
    fillBenchmarkFrame(row.data(), 8, 1, 1, false);
    // Frame 1, column 4: l = 29 + 1, m = 43 + 2, o = 4 + 17.
    EXPECT_EQ(row[4], 0xFF000000u | 45u << 16 | 30u << 8 | 21u);
    fillBenchmarkFrame(row.data(), 8, 1, 1, true);
    // The deep layout holds the same three values times four in 10-bit fields, so 21 becomes 84.
    EXPECT_EQ(row[4], 0xC0000000u | 45u << 22 | 30u << 12 | 21u << 2);
}

TEST(TileEncoderBenchmark, MeasuresTenFullFramesAtFiveK) {
    EncoderPool pool(3);
    // Two minutes leave room for slow machines, and only the sign is checked because the time
    // depends on the hardware.
    auto mean = benchmarkTileEncoder(false, 0, 1, systemUptime() + 120, &pool);
    ASSERT_TRUE(mean);
    EXPECT_GT(*mean, 0);
}

}  // namespace
}  // namespace tarnwick
