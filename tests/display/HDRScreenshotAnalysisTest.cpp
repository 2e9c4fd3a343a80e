/*
 * Checks the scan for pixels above SDR white, the lookups that find and judge windows, and the
 * smoothing of the display's headroom. Shot holds a half-float RGBA picture that starts at 1.0
 * throughout; a test brightens some pixels and calls scan(), which runs HDRScan over the current
 * bytes, so each change needs a new scan. The window tests pass lists ordered front to back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "display/HDRScreenshotAnalysis.hpp"

using namespace tarnwick;

namespace {
constexpr uint16_t kWhite = 0x3C00;    // 1.0
constexpr uint16_t k1_02 = 0x3C14;     // 1.01953125: below the threshold
constexpr uint16_t k1_0254 = 0x3C1A;   // 1.025390625: above
constexpr uint16_t kFour = 0x4400;     // 4.0
constexpr uint16_t kNaN = 0x7E00;

struct Shot {
    int w, h;
    std::vector<uint8_t> bytes;
    Shot(int w, int h) : w(w), h(h), bytes(size_t(w) * size_t(h) * 8, 0) { fill(0, 0, w, h, kWhite); }
    void set(int x, int y, uint16_t r, uint16_t g, uint16_t b) {
        uint16_t px[4] = {r, g, b, kWhite};
        std::memcpy(bytes.data() + (size_t(y) * size_t(w) + size_t(x)) * 8, px, 8);
    }
    void fill(int x0, int y0, int x1, int y1, uint16_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, v, v, v);
    }
    // Rows are packed without padding, so the stride is w * 8 bytes. With the default step of 2,
    // pixels at even coordinates are the ones read.
    HDRScan scan(int step = 2, int cols = 64, int rows = 36) const {
        return HDRScan(bytes.data(), w, h, size_t(w) * 8, step, cols, rows);
    }
};
}  // namespace

TEST(HDRScan, DarkShotAndThreshold) {
    Shot s(128, 72);
    auto dark = s.scan();
    EXPECT_EQ(dark.totalCount(), 0);
    EXPECT_EQ(dark.peak, 0);
    EXPECT_FALSE(dark.centroid());
    s.set(0, 0, k1_02, k1_02, k1_02);
    EXPECT_EQ(s.scan().totalCount(), 0);
    // Both coordinates must be even for the scan to read this pixel. Green alone passes the
    // threshold here.
    s.set(2, 0, kWhite, k1_0254, kNaN);  // a NaN blue leaves max(red, green)
    auto one = s.scan();
    EXPECT_EQ(one.totalCount(), 1);
    EXPECT_NEAR(one.peak, 1.0254, 1e-3);
}

TEST(HDRScan, CellPixelsAndOddPixelsNeverSampled) {
    Shot s(1280, 720);
    // A cell is 1280 / 64 = 20 by 720 / 36 = 20 pixels; every second one each way gives 10 * 10 =
    // 100 samples.
    EXPECT_EQ(s.scan().cellPixels, 100);
    s.fill(1279, 0, 1280, 720, kFour);  // the rightmost column
    s.fill(0, 719, 1280, 720, kFour);   // the bottom row
    EXPECT_EQ(s.scan().totalCount(), 0);
}

TEST(HDRScan, FindsTheBrightRegionItsShareAndCentroid) {
    Shot s(128, 72);
    s.fill(64, 36, 128, 72, kFour);  // bottom-right quarter
    // Cells are 16 by 18 pixels, so the bright quarter fills columns 4 to 7 and rows 2 to 3
    // exactly. Their centres average 6 / 8 and 3 / 4, and 8 of 32 cells give the 0.25 share below.
    auto scan = s.scan(2, 8, 4);
    ASSERT_TRUE(scan.centroid());
    EXPECT_NEAR(scan.centroid()->x, 0.75, 1e-9);
    EXPECT_NEAR(scan.centroid()->y, 0.75, 1e-9);
    EXPECT_NEAR(scan.share({0.5, 0.5, 0.5, 0.5}), 1.0, 1e-9);
    EXPECT_NEAR(scan.share({0, 0, 1, 1}), 0.25, 1e-9);
    EXPECT_EQ(scan.share({0.01, 0.01, 0.02, 0.02}), 0);  // no cell centre inside
    EXPECT_EQ(scan.peak, 4.0f);
}

TEST(HDRWindow, ListEntriesAndLookups) {
    auto info = [](std::optional<uint32_t> n, std::optional<DisplayRect> b, std::optional<double> alpha) {
        WindowInfo i;
        i.number = n;
        i.bounds = b;
        i.alpha = alpha;
        return i;
    };
    EXPECT_FALSE(HDRWindow::from(info(std::nullopt, DisplayRect{0, 0, 1, 1}, std::nullopt)));
    EXPECT_FALSE(HDRWindow::from(info(1u, std::nullopt, std::nullopt)));
    EXPECT_FALSE(HDRWindow::from(info(1u, DisplayRect{0, 0, 1, 1}, 0.01)));
    EXPECT_EQ(HDRWindow::from(info(1u, DisplayRect{0, 0, 1, 1}, std::nullopt)), (HDRWindow{1, {0, 0, 1, 1}, 0, 0}));
    EXPECT_TRUE(HDRWindow::from(info(1u, DisplayRect{0, 0, 1, 1}, 0.5)));
    const DisplayRect display{0, 0, 1000, 1000};
    std::vector<HDRWindow> ws{
        {1, {100, 100, 50, 50}, 25, 10},   // a panel on another layer
        {2, {80, 80, 100, 100}, 0, 11},
        {3, {0, 0, 400, 400}, 0, 12},
    };
    // All three windows contain this point. The first is passed over for its layer, then list
    // order decides between 2 and 3.
    EXPECT_EQ(windowAt({120, 120}, ws, display)->id, 2u);
    EXPECT_EQ(windowAt({300, 300}, ws, display)->id, 3u);
    EXPECT_FALSE(windowAt({1200, 10}, ws, display));
    EXPECT_FALSE(isWindowInView(9, ws, display));
    EXPECT_TRUE(isWindowInView(2, ws, display));  // the layer-25 panel in front does not count
    std::vector<HDRWindow> covered{{4, {0, 0, 1000, 1000}, 0, 1}, {5, {10, 10, 100, 100}, 0, 2}};
    EXPECT_FALSE(isWindowInView(5, covered, display));
    // 40 % visible: in view; 20 %: not.
    EXPECT_TRUE(isWindowInView(6, {{6, {900, 0, 250, 100}, 0, 1}}, display));
    EXPECT_FALSE(isWindowInView(7, {{7, {950, 0, 250, 100}, 0, 1}}, display));
}

TEST(HDRWindow, PixelRectScalesToTheMode) {
    const DisplayRect display{2560, 0, 2560, 1440};
    // The display's origin is subtracted before scaling by 5120 / 2560 = 2, so x = 100 becomes
    // 200.
    EXPECT_EQ(pixelRect({2560 + 100, 50, 1000, 500}, std::pair{5120, 2880}, display), (DisplayRect{200, 100, 2000, 1000}));
    // Without a mode the scale is 1. Edges round outwards: 0.3 to 10.3 becomes 0 to 11, hence the
    // width of 11.
    EXPECT_EQ(pixelRect({2560 + 0.3, 0, 10, 10}, std::nullopt, display), (DisplayRect{0, 0, 11, 10}));
    EXPECT_EQ(pixelRect({0, 0, 100, 100}, std::nullopt, display), DisplayRect{});
}

TEST(EDRHeadroomEstimator, SmoothsAndCaps) {
    EDRHeadroomEstimator e;
    EXPECT_EQ(e.update({NAN}, 5), std::nullopt);
    EXPECT_EQ(e.update({2.0}, 5), 2.0);
    // A step covers 15 % of the difference: 2.0 + 0.15 * (3.0 - 2.0) = 2.15.
    EXPECT_NEAR(*e.update({3.0}, 5), 2.15, 1e-12);
    // Blending from 2.15 towards 7.0 would give about 2.88, so this reading is taken at the cap at
    // once.
    EXPECT_EQ(e.update({7.0}, 5), 5.0);
    EXPECT_EQ(e.update({NAN}, 5), 5.0);
    EDRHeadroomEstimator low;
    EXPECT_EQ(low.update({0.5}, 0.2), 1.0);  // cap is at least 1
}
