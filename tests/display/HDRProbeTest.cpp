/*
 * Drives HDRProbe with synthetic pixel buffers, from the marker file that starts a run to the
 * summary line that ends it. A rig replaces stream, screenshot and clock with lambdas, so the test
 * decides when frames arrive and time passes. SDR frames enter through observeFrame and are cached
 * by their time; HDR frames enter through the captured stream callback and are paired with an SDR
 * set of the same time. The marker file and the shared probe outlive a single test, so tests must
 * put them in a known state.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "display/HDRProbe.hpp"
#include "display/HDRToneMapper.hpp"
#include "display/PixelBuffer.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;

TEST(HDRProbe, TileLocationsAndFourCC) {
    // Tiles run row by row, 8 columns by 6 rows, so every eighth entry starts a row. Rows are 1440
    // / 6 = 240 apart, lowered to a multiple of 64: 240 becomes 192, 480 becomes 448 and 720
    // becomes 704.
    const auto tiles = HDRProbe::tileLocations(2560, 1440);
    ASSERT_EQ(tiles.size(), 48u);
    std::vector<int> xs, ys;
    for (int k = 0; k < 8; ++k) xs.push_back(tiles[size_t(k)].first);
    for (int j = 0; j < 6; ++j) ys.push_back(tiles[size_t(j) * 8].second);
    EXPECT_EQ(xs, (std::vector<int>{0, 320, 640, 960, 1280, 1600, 1920, 2240}));
    EXPECT_EQ(ys, (std::vector<int>{0, 192, 448, 704, 960, 1152}));
    EXPECT_EQ(fourCCText(kPixelFormatRGhA), "RGhA");
    // Bytes that are not printable characters make the code fall back to its decimal value.
    EXPECT_EQ(fourCCText(0x01020304), "16909060");
}

namespace {
struct ProbeRig {
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("app.tarnwick.test.probe", true);
    std::function<void(const HDRProbe::StreamFrame&)> deliver;
    // Empty means that adding the stream succeeds.
    std::optional<std::string> addError;
    tarnwick::testing::LogRecorder recorder{"hdr"};
    // Members are initialised in declaration order, so the probe must stay below the queue and the
    // other members its services use. Those lambdas capture this, so the rig must not be copied or
    // moved.
    HDRProbe probe{services()};

    ProbeRig() {
        probe.setDisplay(3);
    }
    // The probe's own lines.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (auto& l : recorder.lines())
            if (l.rfind("[hdrprobe]", 0) == 0) out.push_back(l);
        return out;
    }

    HDRProbe::Services services() {
        HDRProbe::Services s;
        s.presetsAvailable = [] { return true; };
        s.addStream = [this](int, int, std::function<void(const HDRProbe::StreamFrame&)> d) {
            // Keeping the callback lets a test play the stream by calling it with frames of its
            // choice.
            deliver = std::move(d);
            return addError;
        };
        s.startCapture = [] { return std::optional<std::string>(); };
        s.stopCapture = [] {};
        s.screenshot = [](int, int, std::function<void(HDRProbe::ScreenshotResult)> done) {
            done(std::string("not permitted"));
        };
        s.after = [this](double t, std::function<void()> b) { queue->asyncAfter(t, std::move(b)); };
        s.now = [this] { return queue->now(); };
        return s;
    }
    // An empty file is enough as a marker. Its folder must exist first, because a stream that
    // fails to open reports nothing here.
    static void mark() { std::ofstream(HDRProbe::markerFile()) << ""; }
    static std::shared_ptr<PixelBuffer> sdr(int w, int h, uint32_t word) {
        auto b = PixelBuffer::make(kPixelFormatL10R, w, h, 4);
        auto* p = reinterpret_cast<uint32_t*>(b->bytes.data());
        std::fill(p, p + size_t(w) * size_t(h), word);
        return b;
    }
    static std::shared_ptr<PixelBuffer> hdr(int w, int h, uint16_t v) {
        auto b = PixelBuffer::make(kPixelFormatRGhA, w, h, 8);
        auto* p = reinterpret_cast<uint16_t*>(b->bytes.data());
        // The same value goes into all four channels, alpha included.
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = p[4 * i + 3] = v;
        return b;
    }
};
}  // namespace

TEST(HDRProbe, NoRunWithoutMarkerDisplayOrSize) {
    ProbeRig rig;
    // A marker left by an earlier run would start the probe and spoil the first check.
    std::filesystem::remove(HDRProbe::markerFile());
    rig.probe.observeFrame(*ProbeRig::sdr(512, 512, 0), 1);
    EXPECT_FALSE(rig.probe.isActive());
    HomePaths::ensureDirectory(HDRProbe::markerFile().parent_path());
    ProbeRig::mark();
    // Lets the marker check, limited to once a second, come due again. Without it the next frame
    // could be ignored for that reason and the size limit would go untested.
    rig.queue->advance(1);
    rig.probe.observeFrame(*ProbeRig::sdr(255, 512, 0), 1);  // too small
    EXPECT_FALSE(rig.probe.isActive());
    rig.probe.setDisplay(std::nullopt);
    rig.queue->advance(1);
    rig.probe.observeFrame(*ProbeRig::sdr(512, 512, 0), 1);
    EXPECT_FALSE(rig.probe.isActive());
    // No HDR presets on this platform: the shared probe never starts.
    HDRProbe::shared().setDisplay(1);
    HDRProbe::shared().observeFrame(*ProbeRig::sdr(512, 512, 0), 1);
    EXPECT_FALSE(HDRProbe::shared().isActive());
    EXPECT_TRUE(rig.log().empty());
    std::filesystem::remove(HDRProbe::markerFile());
}

TEST(HDRProbe, StreamThatCannotBeAddedEndsTheRunWithItsError) {
    ProbeRig rig;
    rig.addError = "stream refused";
    HomePaths::ensureDirectory(HDRProbe::markerFile().parent_path());
    ProbeRig::mark();
    rig.probe.observeFrame(*ProbeRig::sdr(512, 512, 0), 1);
    EXPECT_FALSE(rig.probe.isActive());
    const auto log = rig.log();
    ASSERT_EQ(log.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the line is free to change.
    EXPECT_EQ(log[0].rfind("[hdrprobe] error: stream refused; frames 0 (scanned 0, paired with SDR 0)", 0), 0u);
    // A run that fails at once still uses up its marker, so the next frame does not start another.
    EXPECT_FALSE(std::filesystem::exists(HDRProbe::markerFile()));
}

TEST(HDRProbe, RunPairsFramesComparesCodesAndSummarises) {
    ProbeRig rig;
    HomePaths::ensureDirectory(HDRProbe::markerFile().parent_path());
    ProbeRig::mark();
    const uint16_t half = 0x3800;  // 0.5
    const uint32_t code = srgb10(0.5f);
    // Two alpha bits sit above three 10-bit channels at bits 20, 10 and 0. Equal codes make a
    // grey, so this test does not depend on channel order. The code comes from the same 0.5 as the
    // HDR frame, hence the expected difference of 0.
    const uint32_t word = (3u << 30) | code << 20 | code << 10 | code;
    rig.probe.observeFrame(*ProbeRig::sdr(512, 512, word), 100);
    ASSERT_TRUE(rig.probe.isActive());
    EXPECT_EQ(rig.probe.cachedSDRSets(), 1u);
    rig.probe.observeFrame(*ProbeRig::sdr(512, 512, word), 100);  // same time: replaced, not grown
    EXPECT_EQ(rig.probe.cachedSDRSets(), 1u);
    // With time 100 this makes 42 sets for 40 places, so 100 and 101 are gone by the end while 120
    // is still cached.
    for (uint64_t t = 101; t <= 141; ++t) rig.probe.observeFrame(*ProbeRig::sdr(512, 512, word), t);
    EXPECT_EQ(rig.probe.cachedSDRSets(), 40u);  // the 41st time evicted the oldest (100)
    // The stream callback exists only after the queued work has run, so frames cannot be delivered
    // earlier.
    rig.queue->runUntilIdle();  // screenshot (an error here) and capture start
    ASSERT_TRUE(rig.deliver);
    auto frame = ProbeRig::hdr(512, 512, half);
    rig.deliver({frame, 100, "sRGB", "P3"});  // 100 was evicted: scanned, not paired
    rig.deliver({frame, 120, std::nullopt, std::nullopt});  // paired
    // Without a time there is nothing to pair by; this frame only raises the frame count to 3.
    rig.deliver({frame, std::nullopt, std::nullopt, std::nullopt});
    // Nothing stops the run by hand: advancing the clock lets its own timer end it and write the
    // summary.
    rig.queue->advance(2.5);
    EXPECT_FALSE(rig.probe.isActive());
    const auto log = rig.log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[1], "[hdrprobe] screenshot error: not permitted");
    EXPECT_EQ(log[2], "[hdrprobe] stream delivers RGhA, transfer sRGB, primaries P3");
    // The 196608 compared pixels are one paired frame: 48 tiles of 64 × 64, or 48 × 4096. A value
    // of 0.5 is below SDR white, so no tile counts as above it.
    EXPECT_EQ(log.back(),
              "[hdrprobe] frames 3 (scanned 1, paired with SDR 1); tiles above SDR white 0 of 48 (0.0%), max value 0.50 "
              "(x SDR white; PQ streams: x 203 nits); SDR pixels compared 196608: identical 100.00%, within 1 code 100.00%, "
              "max difference 0 codes");
    EXPECT_FALSE(std::filesystem::exists(HDRProbe::markerFile()));
}

TEST(HDRProbe, DescribesScreenshots) {
    // The size gives two 64 × 64 tiles, and 0x3C00 is exactly 1.0, which does not count as above
    // white. One raised channel is enough to mark a tile, hence 1 of 2. The 0.05% matches one
    // pixel in 2048, a quarter of the 8192, so the raised pixel must be among those sampled.
    auto img = ProbeRig::hdr(128, 64, 0x3C00);
    auto* p = reinterpret_cast<uint16_t*>(img->bytes.data());
    p[0] = 0x4000;  // one sample at 2.0 in the first tile
    EXPECT_EQ(HDRProbe::describeScreenshot(std::shared_ptr<const PixelBuffer>(img)),
              fmt::format("[hdrprobe] screenshot 128x64, 16 bits/component, 64 bits/pixel, bitmap info {}, colour space ?; "
                          "peak 2.00 x SDR white; tiles above white 1 of 2 (50.0%), sampled pixels above 0.05%",
                          kPixelFormatRGhA));
    EXPECT_NE(HDRProbe::describeScreenshot(std::shared_ptr<const PixelBuffer>(ProbeRig::sdr(8, 8, 0))).find("not half-float"),
              std::string::npos);
}

// The marker lives in the app's log folder, wherever the state folder is.
TEST(HDRProbe, TheMarkerIsInTheLogFolder) {
    const std::optional<std::string> saved = Environment::get("XDG_STATE_HOME");
    Environment::unset("XDG_STATE_HOME");
    EXPECT_EQ(HDRProbe::markerFile(), HomePaths::home() / ".local/state/tarnwick/Tarnwick.hdrprobe");
    Environment::set("XDG_STATE_HOME", "/var/tmp/probe-state");
    // The path follows the variable at once, so it must be worked out on each call and not
    // remembered.
    EXPECT_EQ(HDRProbe::markerFile(), std::filesystem::path("/var/tmp/probe-state/tarnwick/Tarnwick.hdrprobe"));
    // The checks before this are EXPECT because a failing ASSERT would return early and leave the
    // changed variable to later tests.
    if (saved) Environment::set("XDG_STATE_HOME", *saved);
    else Environment::unset("XDG_STATE_HOME");
}

// What the capture pipeline calls for each frame reaches the app's probe: it
// looks for the marker at most once a second and, with no HDR presets on this
// platform, starts no run and leaves the marker alone.
TEST(HDRProbe, TheAppsProbeChecksTheMarkerOnceASecondAndStartsNoRunWithoutPresets) {
    double clock = 1e9;  // after any uptime an earlier check saw
    int asked = 0;
    HDRProbe::Services counting = HDRProbe::withoutHDRPresets();
    // The question about presets comes up once per marker check that is due, so counting it makes
    // the time limit visible.
    counting.presetsAvailable = [&] {
        ++asked;
        return false;
    };
    counting.now = [&] { return clock; };
    // These lambdas refer to locals of this test, so the shared probe must get other services
    // before the test returns.
    HDRProbe::shared().setServices(counting);
    tarnwick::testing::LogRecorder recorder{"hdr"};
    HomePaths::ensureDirectory(HDRProbe::markerFile().parent_path());
    ProbeRig::mark();
    setSharedHDRProbeDisplay(2);
    const auto deep = ProbeRig::sdr(512, 512, 0);
    // The frame carries a bare pointer to the pixels, so the buffer must outlive it.
    const HDRProbeFrame frame{deep->pixelFormat, deep->width, deep->height, deep->bytesPerRow, deep->bytes.data()};
    struct Step {
        double advance;
        int asked;
    };
    // Checks happen at 0, 1.1 and 2.3 s. The frames at 0.5 and 1.3 s come less than a second after
    // the last check and do not ask again.
    for (const Step step : {Step{0, 1}, Step{0, 1}, Step{0.5, 1}, Step{0.6, 2}, Step{0.2, 2}, Step{1, 3}}) {
        clock += step.advance;
        observeFrameWithSharedHDRProbe(frame, 7);
        EXPECT_EQ(asked, step.asked) << "at " << clock;
    }
    EXPECT_FALSE(HDRProbe::shared().isActive());
    EXPECT_TRUE(std::filesystem::exists(HDRProbe::markerFile()));
    EXPECT_TRUE(recorder.lines().empty());
    // The app's own services: still no run.
    HDRProbe::shared().setServices(HDRProbe::withoutHDRPresets());
    observeFrameWithSharedHDRProbe(frame, 8);
    EXPECT_FALSE(HDRProbe::shared().isActive());
    // Clears the display and the marker so that later tests do not inherit them.
    setSharedHDRProbeDisplay(std::nullopt);
    std::filesystem::remove(HDRProbe::markerFile());
}
