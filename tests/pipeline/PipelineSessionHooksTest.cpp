// What the session asks of a running pipeline besides its packets: a refresh
// after a sleep that sends no pre-sleep picture while the screen is locked,
// the tile counters (taken and reset), a pause that waits for the wire, and
// the knob values the automatic configuration reads back, and every captured
// frame shown to the app's HDR probe.
#include <gtest/gtest.h>

#include "pipeline/VideoPipelineServices.hpp"
#include "tests/pipeline/PipelineHarness.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A refresh is held back only when both conditions are true: the machine slept and the screen is
// locked. Each of the other two cases drops one condition and expects the picture to go out.
TEST(PipelineSessionHooksTest, ARefreshSendsNoPreSleepPictureWhileTheScreenIsLocked) {
    struct Case {
        const char* name;
        bool slept;
        bool locked;
        bool sent;
    };
    const Case cases[] = {
        {"slept, locked", true, true, false},
        {"slept, unlocked", true, false, true},
        {"no sleep, locked", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(testDisplay());
        // Refinement of a still screen could send tile packets of its own, which would spoil the
        // counts taken before and after the refresh.
        h.encoder.refineOnStill = false;
        h.submit(desktopFrame(640, 400));
        if (c.slept) h.pipeline().noteSleep();
        h.screenLocked = c.locked;
        h.pump();
        // Counted after the queue has run dry, so any increase comes from the refresh and not from
        // the first frame.
        const size_t before = h.count(kTilePacketKind);
        h.pipeline().refresh();
        h.pump();
        EXPECT_EQ(h.count(kTilePacketKind) > before, c.sent);
        // A refresh that was not sent must stay noted as pending, and one that was sent must leave
        // nothing pending.
        EXPECT_EQ(h.pipeline().tileRefreshPending(), !c.sent);
    }
}

// Covers the way out of the held state: the same pipeline is asked again after unlocking, then
// sends the picture and clears the pending mark.
TEST(PipelineSessionHooksTest, TheHeldRefreshGoesOutOnceTheScreenIsUnlocked) {
    PipelineHarness h(testDisplay());
    h.encoder.refineOnStill = false;
    h.submit(desktopFrame(640, 400));
    h.pipeline().noteSleep();
    h.screenLocked = true;
    h.pipeline().refresh();
    h.pump();
    const size_t before = h.count(kTilePacketKind);
    ASSERT_TRUE(h.pipeline().tileRefreshPending());

    h.screenLocked = false;
    h.pipeline().refresh();
    h.pump();
    EXPECT_GT(h.count(kTilePacketKind), before);
    EXPECT_FALSE(h.pipeline().tileRefreshPending());
    // The model receives the first frame's tiles and then the refresh's, in the order written, so
    // the comparison covers the picture after both.
    h.applyTilePackets();
    const Frame shown = desktopFrame(640, 400);
    EXPECT_EQ(h.model().compare(shown.pixels(), shown.bytesPerRow(), 6.0), "");
}

TEST(PipelineSessionHooksTest, TileCountersSumTheFramesSinceTheLastTakeAndStartAgainAtZero) {
    PipelineHarness h(testDisplay());
    h.encoder.refineOnStill = false;
    // A pipeline that has taken no frame reports zeros, the same value that a second take returns
    // at the end.
    EXPECT_EQ(h.pipeline().takeTilePerformance(), TilePerformanceCounters{});
    Frame typed = desktopFrame(640, 400);
    h.submit(typed);
    // Typing onto the same frame leaves the rest of the desktop as it was, so the second submit
    // adds only the tiles touched by the text.
    typeOn(typed, 4, false);
    h.submit(typed);
    const TilePerformanceCounters taken = h.pipeline().takeTilePerformance();
    EXPECT_EQ(taken.frames, 2);
    EXPECT_EQ(taken.changedFrames, 2);
    // With 64-pixel tiles, 640×400 needs 10 columns and 7 rows (400 / 64 = 6.25, rounded up). The
    // first frame thus sends 70 tiles, and the typing at least one more.
    EXPECT_GE(taken.tiles, 10 * 7 + 1);
    EXPECT_GT(taken.payloadBytes, 0);
    EXPECT_EQ(h.pipeline().takeTilePerformance(), TilePerformanceCounters{});
}

// Runs on the manual clock, so the two-second limit is tested exactly and without real waiting.
TEST(PipelineSessionHooksTest, PauseAndDrainWaitsForThePacketsOnTheWireAtMostTwoSeconds) {
    struct Case {
        const char* name;
        bool wireCompletes;
        double doneAfter;  // seconds
    };
    const Case cases[] = {{"the wire completes", true, 0.0}, {"the wire never completes", false, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(testDisplay());
        h.encoder.refineOnStill = false;
        // Holding the write keeps one frame on the wire, which gives the pause something to wait
        // for.
        h.writeMode = PipelineHarness::WriteMode::hold;
        h.submit(desktopFrame(640, 400));
        ASSERT_EQ(h.pipeline().tilePending(), 1);
        LogRecorder log;
        bool done = false;
        h.pipeline().pauseAndDrain([&] { done = true; });
        h.pump();
        EXPECT_FALSE(done) << "a frame is still on the wire";
        // The pipeline stops running as soon as the pause is asked for, while the callback still
        // waits for the wire.
        EXPECT_FALSE(h.pipeline().isRunning());
        if (c.wireCompletes) h.completeHeld();
        // 1.99 s falls just short of the limit and the further 0.02 s passes it. At the first
        // check only a completed wire may have called back; at the second both cases must have.
        h.advance(1.99);
        EXPECT_EQ(done, c.wireCompletes);
        h.advance(0.02);
        EXPECT_TRUE(done);
        // The log line belongs to the timeout alone, so it must be absent when the wire completes.
        EXPECT_EQ(log.contains("[watch] pause gave up waiting for 1 sends after 2 s"), !c.wireCompletes);
        const size_t before = h.count(kTilePacketKind);
        // A different desktop is submitted, so the lack of packets can't be explained by an
        // unchanged picture.
        h.submit(desktopFrame(640, 400, 32));
        EXPECT_EQ(h.count(kTilePacketKind), before) << "a paused pipeline sends nothing";
    }
}

// Each case sets the config and reads the knobs back: tile format 0 reports "off", 3 "sdr" and 4
// "hdr", and two bands come back as 2.
TEST(PipelineSessionHooksTest, TheAppliedKnobsAreThePipelinesOwnValues) {
    struct Case {
        uint8_t deepTileFormat;
        int tileBands;
        int scrollCopyMode;
        AppliedKnobs knobs;
    };
    const Case cases[] = {
        {0, 1, 0, {"tiles", "off", 1, false, false}},
        {3, 2, 1, {"tiles", "sdr", 2, true, false}},
        {4, 1, 0, {"tiles", "hdr", 1, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knobs.deepColour);
        VideoPipelineConfig config = testDisplay();
        config.deepTileFormat = c.deepTileFormat;
        config.tileBands = c.tileBands;
        config.scrollCopyMode = c.scrollCopyMode;
        PipelineHarness h(config);
        // Stays empty until the callback runs, so the ASSERT below also proves that the report
        // arrived before its value is used.
        std::optional<AppliedKnobs> knobs;
        h.pipeline().reportAppliedKnobs([&](AppliedKnobs reported) { knobs = reported; });
        h.pump();
        ASSERT_TRUE(knobs);
        knobs->sidewaysCopies = false;  // the person's switch, not the pipeline's
        EXPECT_EQ(*knobs, c.knobs);
    }
}

// The probe reads each frame in place (the capture's own pixels, no copy) under
// its format's code, with the display time when the capture knew one; the app's
// pipelines hand their frames to the app's one probe.
TEST(PipelineSessionHooksTest, EveryCapturedFrameReachesTheHDRProbeInPlace) {
    struct Seen {
        uint32_t format;
        int width, height;
        size_t bytesPerRow;
        const uint8_t* pixels;
        std::optional<uint64_t> time;
    };
    PipelineHarness h(testDisplay());
    std::vector<Seen> seen;
    h.observeFrame = [&](const HDRProbeFrame& f, std::optional<uint64_t> t) {
        seen.push_back({f.pixelFormat, f.width, f.height, f.bytesPerRow, f.pixels, t});
    };
    struct Case {
        CapturePixelFormat format;
        uint64_t displayTime;  // 0: the capture knew none
        uint32_t code;
    };
    const Case cases[] = {
        {CapturePixelFormat::bgra8, 5'000'000'000, 0x42475241},         // 'BGRA'
        {CapturePixelFormat::argb2101010, 5'016'000'000, 0x6C313072},  // 'l10r'
        {CapturePixelFormat::bgra8, 0, 0x42475241},
    };
    // Keeping every buffer alive stops its memory from being used again for a later frame, so
    // equal pixel addresses really mean the same buffer.
    std::vector<PixelBuffer> frames;
    for (const auto& c : cases) {
        frames.push_back(FramePixels::packed(640, 400, c.format));
        h.pipeline().submitFrame(frames.back(), c.displayTime, {});
        h.pump();
    }
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].format, cases[k].code);
        EXPECT_EQ(seen[k].width, 640);
        EXPECT_EQ(seen[k].height, 400);
        // Both formats use 4 bytes per pixel, and 640 × 4 = 2560.
        EXPECT_EQ(seen[k].bytesPerRow, 2560u);
        EXPECT_EQ(seen[k].pixels, frames[k]->plane(0));
        // A display time of 0 must reach the probe as no time at all, not as the number zero.
        EXPECT_EQ(seen[k].time, cases[k].displayTime ? std::optional<uint64_t>(cases[k].displayTime) : std::nullopt);
    }
    h.pipeline().stop();
    h.pipeline().submitFrame(FramePixels::packed(640, 400), 6'000'000'000, {});
    EXPECT_EQ(seen.size(), std::size(cases)) << "a stopped pipeline shows no frame";

    using Observer = void (*)(const HDRProbeFrame&, std::optional<uint64_t>);
    const VideoPipelineServices standard = VideoPipelineServices::standard();
    // target returns a pointer only if the stored callable has exactly this type, so a lambda
    // wrapped around the function would give null here.
    const Observer* observer = standard.observeFrame.target<Observer>();
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(*observer, &observeFrameWithSharedHDRProbe);
}

}  // namespace
