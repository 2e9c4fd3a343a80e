#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "display/HalfFloat.hpp"
#include "display/HDRToneMapper.hpp"

using namespace tarnwick;

namespace {
// The nearest half float of a value in the normal range (test pictures only).
uint16_t toHalf(float f) {
    uint16_t best = 0;
    float bestErr = INFINITY;
    for (uint32_t h = 0; h < 0x7C00; ++h) {
        const float err = std::fabs(halfToFloat(uint16_t(h)) - f);
        if (err < bestErr) {
            bestErr = err;
            best = uint16_t(h);
        }
    }
    return f < 0 ? uint16_t(best | 0x8000) : best;
}

std::shared_ptr<PixelBuffer> frame(int w, int h, uint16_t fill) {
    auto b = PixelBuffer::make(kPixelFormatRGhA, w, h, 8);
    auto* p = reinterpret_cast<uint16_t*>(b->bytes.data());
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = fill;
        p[4 * i + 3] = 0x3C00;
    }
    return b;
}

uint32_t pixelAt(const PixelBuffer& b, int x, int y) { return reinterpret_cast<const uint32_t*>(b.row(y))[x]; }
uint32_t red(uint32_t w) { return (w >> 20) & 1023; }

uint32_t referenceCode(double x) {
    x = std::clamp(x, 0.0, 1.0);
    const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return uint32_t(std::floor(s * 1023 + 0.5));
}
}  // namespace

TEST(HalfFloat, ConvertsEveryClass) {
    EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(halfToFloat(0xC000), -2.0f);
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));  // smallest subnormal
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
}

TEST(HDRToneMapper, TenBitCodesMatchTheSrgbFormulaExactly) {
    // Every half value from 0 to 1, and a sweep of floats.
    for (uint32_t h = 0; h <= 0x3C00; ++h) ASSERT_EQ(srgb10(halfToFloat(uint16_t(h))), referenceCode(halfToFloat(uint16_t(h)))) << h;
    for (float x = 0; x < 1; x += 0.0001234f) ASSERT_EQ(srgb10(x), referenceCode(x)) << x;
    EXPECT_EQ(srgb10(-1), 0u);
    EXPECT_EQ(srgb10(NAN), 0u);
    EXPECT_EQ(srgb10(7.5f), 1023u);
}

TEST(HDRToneMapper, GainTableForPeakFour) {
    const auto g = makeGainTable(256, 4.0, 100);
    ASSERT_EQ(g.size(), 256u);
    EXPECT_EQ(g[0], 1.0f);
    EXPECT_NEAR(g[255], 0.25, 1e-5);  // 400 nits land on SDR white
    EXPECT_NEAR(g[10], 1.0, 1e-6);   // below the knee: untouched
    for (int i = 1; i < 256; ++i) EXPECT_LE(g[i] * (i * 4.0 / 255), 1.0 + 1e-6) << i;
    // No compression without HDR headroom.
    const auto flat = makeGainTable(256, 1.0, 100);
    EXPECT_NEAR(flat[128], 1.0, 1e-6);
    // PQ round trip.
    for (double y : {0.0, 0.0001, 0.01, 0.5, 1.0}) EXPECT_NEAR(pqDecode(pqEncode(y)), y, 1e-9);
}

TEST(HDRToneMapper, ClipsOutsideTheRegionAndCompressesInside) {
    auto mapper = HDRToneMapper::make(1);
    auto in = frame(8, 4, toHalf(3.0f));  // everything three times SDR white
    auto plain = mapper->map(*in);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelFormat, kPixelFormatL10R);
    EXPECT_EQ(pixelAt(*plain, 0, 0), (3u << 30) | (1023u << 20) | (1023u << 10) | 1023u);
    EXPECT_EQ(plain->colourPrimaries, "Display P3 (D65)");

    // A region partly outside the frame is clamped; x1/y1 are exclusive.
    mapper->setRegion(DisplayRect{-2, 1, 6, 2}, 4.0);
    auto mapped = mapper->map(*in);
    const auto gains = makeGainTable(256, 4.0, 100);
    const float pos = 3.0f / 4.0f * 255;
    const int i = int(pos);
    const float gain = gains[i] + (gains[i + 1] - gains[i]) * (pos - float(i));
    const uint32_t inside = referenceCode(double(3.0f * gain));
    EXPECT_LT(inside, 1023u);
    EXPECT_EQ(red(pixelAt(*mapped, 0, 1)), inside);
    EXPECT_EQ(red(pixelAt(*mapped, 3, 2)), inside);
    EXPECT_EQ(red(pixelAt(*mapped, 4, 1)), 1023u);  // x = 4 is x1
    EXPECT_EQ(red(pixelAt(*mapped, 0, 3)), 1023u);  // y = 3 is y1
    EXPECT_EQ(red(pixelAt(*mapped, 0, 0)), 1023u);

    // Peak 1.0 means no region; a region wholly outside the frame too.
    for (auto r : {std::pair{DisplayRect{0, 0, 8, 4}, 1.0}, std::pair{DisplayRect{20, 20, 5, 5}, 4.0}}) {
        mapper->setRegion(r.first, r.second);
        auto out = mapper->map(*in);
        EXPECT_EQ(red(pixelAt(*out, 1, 1)), 1023u);
    }
}

TEST(HDRToneMapper, RefusesOtherFormatsAndFollowsTheFrameSize) {
    auto mapper = HDRToneMapper::make(2);
    auto bgra = PixelBuffer::make(kPixelFormatBGRA, 4, 4, 4);
    EXPECT_EQ(mapper->map(*bgra), nullptr);
    auto a = mapper->map(*frame(16, 8, 0x3800));
    ASSERT_TRUE(a);
    EXPECT_GE(mapper->poolCount(), 10u);
    auto b = mapper->map(*frame(32, 16, 0x3800));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 32);
    EXPECT_EQ(red(pixelAt(*b, 31, 15)), referenceCode(0.5));
    // A large frame split across threads gives the same codes as one thread.
    auto big = frame(640, 480, toHalf(0.25f));
    reinterpret_cast<uint16_t*>(big->row(479))[4 * 639] = toHalf(2.0f);
    auto one = HDRToneMapper::make(1)->map(*big);
    auto many = HDRToneMapper::make(4)->map(*big);
    EXPECT_EQ(one->bytes, many->bytes);
}

namespace {
size_t liveThreads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}
}  // namespace

TEST(HDRToneMapper, LargeFramesRunOnTheMappersOwnWorkersWithoutNewThreads) {
    auto big = frame(640, 480, toHalf(0.5f));
    auto mapper = HDRToneMapper::make(4);
    const size_t before = liveThreads();
    auto first = mapper->map(*big);
    ASSERT_TRUE(first);
    const size_t during = liveThreads();
    EXPECT_EQ(during, before + 3);  // three workers beside the caller, kept
    for (int i = 0; i < 5; ++i) {
        auto again = mapper->map(*big);
        EXPECT_EQ(again->bytes, first->bytes);
        EXPECT_EQ(liveThreads(), during);
    }
    mapper.reset();
    // The workers are joined; the kernel takes a joined thread out of the
    // task list a moment after the join returns, so look until it has.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (liveThreads() != before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(liveThreads(), before);
}
