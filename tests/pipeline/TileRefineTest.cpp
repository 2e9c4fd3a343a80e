// The tile route's answers to the receiver and the system: refusals that turn
// near-copy patches off and the whole frame of the refresh that follows, the
// re-send of the last picture after a wake, and refine passes that make a
// picture sent lossy exact once the screen stands still.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "pipeline/FrameTrace.hpp"
#include "tests/support/TestSupport.hpp"

#include "tests/pipeline/PipelineHarness.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr const char* patchesOff =
    "[tiles] near-copy patches off for this session: the receiver refused a batch after patches were sent";
constexpr const char* wakeUnlocked =
    "[tiles] wake: nothing new within 2.5 s and the Mac is unlocked: re-sending the last picture";
constexpr const char* wakeLocked =
    "[tiles] wake: nothing new yet and the Mac is locked: the picture from before the sleep stays unsent";

// The tile packets written from `from` on.
std::vector<Bytes> tilePacketsFrom(const PipelineHarness& h, size_t from) {
    std::vector<Bytes> out;
    // `from` is an earlier written().size(), so packets of other kinds count towards the index
    // although they are left out of the result.
    for (size_t i = from; i < h.written().size(); ++i)
        if (h.written()[i].kind == kTilePacketKind) out.push_back(h.written()[i].packet);
    return out;
}

// The desktop with a moving picture over its top-left quarter at step k.
Frame video(int k) {
    Frame frame = desktopFrame(640, 400);
    // With 64-pixel tiles the painted area covers 5 x 3 whole tiles, and the rest of the desktop
    // stays the same from step to step.
    paintVideo(frame, 0, 0, 320, 192, k);
    return frame;
}

// `count` must be the number of tiles in the model's grid, as the indices run from 0 to count - 1.
int lossyTiles(const ReceiverModel& model, int count) {
    int n = 0;
    for (int t = 0; t < count; ++t) n += model.lossy(t) ? 1 : 0;
    return n;
}

}  // namespace

TEST(TileRefineTest, RefusalAfterPatchesTurnsThemOffOnceAndTheRefreshSendsAWholeFrame) {
    auto config = testDisplay();
    config.patchCapability = 1;
    config.scrollCopyMode = 1;
    PipelineHarness h(config);
    h.settings().set("app.tarnwick.preferences.tilePatch", "on");
    h.submit(desktopFrame(640, 400));
    Frame last;
    // Stops at the first patch, so `last` is the picture the receiver should hold. Halving k
    // submits typing states 1 to 5 twice each, and the limit of 12 ends the loop if no patch ever
    // goes out.
    for (int k = 1; k <= 12 && !h.pipeline().patchesSent(); ++k) {
        last = typedDesktop(k / 2);
        h.submit(last);
    }
    ASSERT_TRUE(h.pipeline().patchesSent());
    h.applyTilePackets();

    LogRecorder log;
    // The dispatcher's answer to a refusal: the refusal, then the refresh.
    for (int round = 0; round < 2; ++round) {
        const size_t before = h.written().size();
        // The refusal comes before the refresh, so patches are already off when the whole frame is
        // built.
        h.pipeline().handleBatchRefusal(0);
        h.pipeline().refresh();
        h.pump();
        const auto packets = tilePacketsFrom(h, before);
        // Must hold before front() is read, and it also shows that the whole picture fits in a
        // single packet.
        ASSERT_EQ(packets.size(), 1u) << "round " << round;
        // Applied to a receiver that holds nothing yet, the packet alone rebuilds the picture.
        ReceiverModel fresh(640, 400, 64);
        fresh.apply(packets.front());
        EXPECT_EQ(fresh.compare(last.pixels(), last.bytesPerRow(), 6.0), "") << "round " << round;
        EXPECT_FALSE(h.pipeline().tileRefreshPending());
    }
    // Two refusals give one line, because the second finds patches already off.
    EXPECT_EQ(log.count(patchesOff), 1u);
    EXPECT_TRUE(h.pipeline().patchDisabled());

    // After patches are off, further typing carries none.
    for (int k = 7; k <= 12; ++k) {
        // The first loop reaches typing state 6 at most, so states 7 to 12 are all new content
        // that could have tempted the route into a patch.
        h.submit(typedDesktop(k));
        for (const auto& p : h.applyTilePackets()) EXPECT_EQ(p.count(TilePacket::kindPatch), 0u);
    }
}

TEST(TileRefineTest, RefusalBeforeAnyPatchChangesNothingButTheRefreshStillGoes) {
    auto config = testDisplay();
    config.patchCapability = 1;
    PipelineHarness h(config);
    h.submit(desktopFrame(640, 400));
    LogRecorder log;
    const size_t before = h.count(kTilePacketKind);
    h.pipeline().handleBatchRefusal(0);
    h.pipeline().refresh();
    h.pump();
    // Patches are given up only if some were sent before the refusal; here only the first desktop
    // frame had gone out.
    EXPECT_FALSE(h.pipeline().patchDisabled());
    EXPECT_EQ(log.count(patchesOff), 0u);
    EXPECT_EQ(h.count(kTilePacketKind), before + 1);
}

TEST(TileRefineTest, WakeResendsTheLastPictureOnlyWhenNothingNewCameAndTheScreenIsUnlocked) {
    struct Case {
        const char* name;
        bool locked;
        bool newFrameAfterWake;
        const char* line;  // expected, or none
        bool resent;
    };
    const Case cases[] = {
        {"unlocked, nothing new", false, false, wakeUnlocked, true},
        {"locked, nothing new", true, false, wakeLocked, false},
        {"a new frame within 2.5 s", false, true, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(testDisplay());
        h.encoder.refineOnStill = false;
        h.submit(desktopFrame(640, 400));
        h.applyTilePackets();
        h.screenLocked = c.locked;
        LogRecorder log;
        // Sleep marks the submitted frame as pre-sleep, and the wake then starts the wait for
        // something newer.
        h.pipeline().noteSleep();
        h.pipeline().handleWake();
        h.pump();
        EXPECT_TRUE(h.pipeline().lastFramePreSleep());
        const Frame next = typedDesktop(5);
        if (c.newFrameAfterWake) {
            // One second lies inside the 2.5 s wait, so this frame arrives in time to make the
            // re-send needless.
            h.advance(1.0);
            h.submit(next);
        }
        // Taken after the new frame was submitted, so its packets do not pass for a re-send.
        const size_t before = h.count(kTilePacketKind);
        h.advance(2.5);
        h.pump();
        // This compares pointers, not text: the table holds these same constants, and nullptr
        // matches neither, so that case expects no wake line at all.
        EXPECT_EQ(log.count(wakeUnlocked), c.line == wakeUnlocked ? 1u : 0u);
        EXPECT_EQ(log.count(wakeLocked), c.line == wakeLocked ? 1u : 0u);
        EXPECT_EQ(h.count(kTilePacketKind) > before, c.resent);
        h.applyTilePackets();
        // The conditional yields a temporary Frame in either case, and binding it to a const
        // reference keeps it alive to the end of the loop body.
        const Frame& shown = c.newFrameAfterWake ? next : desktopFrame(640, 400);
        if (!c.locked) {
            EXPECT_EQ(h.model().compare(shown.pixels(), shown.bytesPerRow(), 6.0), "");
        }
    }
}

TEST(TileRefineTest, StillPictureAfterLossyMotionIsRefinedToExact) {
    PipelineHarness h(testDisplay());
    h.encoder.exactMotion = false;  // moving tiles go out 4:2:0
    LogRecorder log;
    Frame last;
    for (int k = 0; k < 8; ++k) {
        last = video(k);
        h.submit(last);
        h.advance(0.017);
    }
    h.applyTilePackets();
    // 640 / 64 gives 10 columns, and 400 / 64 = 6.25 rounds up to 7 rows.
    const int tiles = 10 * 7;
    // Kept from before the refine passes, because the log line is later checked against this
    // number.
    const int outstanding = h.pipeline().outstandingTiles();
    ASSERT_GT(outstanding, 0) << "the motion frames went out exact: nothing to refine";
    EXPECT_GT(lossyTiles(h.model(), tiles), 0);
    EXPECT_TRUE(h.pipeline().refineArmed());

    // At most 200 steps of 10 ms, so refining that never finishes fails the checks below after two
    // simulated seconds instead of hanging.
    for (int step = 0; step < 200 && h.pipeline().outstandingTiles() > 0; ++step) h.advance(0.01);
    h.pump();
    h.applyTilePackets();
    EXPECT_EQ(h.pipeline().outstandingTiles(), 0);
    EXPECT_FALSE(h.pipeline().refineArmed());
    EXPECT_EQ(lossyTiles(h.model(), tiles), 0);
    // Zero tolerance, unlike the 6.0 used for lossy pictures: after refining, the pixels must be
    // identical.
    EXPECT_EQ(h.model().compare(last.pixels(), last.bytesPerRow(), 0.0), "");

    const std::regex line(R"(\[tiles\] refine on still: (\d+) of (\d+) tiles back to exact \((\d+) refine passes, (\d+) of them by those\), \d+ ms$)");
    int found = 0;
    for (const auto& text : log.lines()) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        ++found;
        // Tiles restored, tiles in total and tiles restored by refine passes must all equal the
        // earlier count, so no tile became exact some other way.
        EXPECT_EQ(std::stoi(m[1]), outstanding);
        EXPECT_EQ(std::stoi(m[2]), outstanding);
        EXPECT_GE(std::stoi(m[3]), 1);
        EXPECT_EQ(std::stoi(m[4]), outstanding);
    }
    EXPECT_EQ(found, 1);
}

TEST(TileRefineTest, RefineStaysOffWhenSwitchedOffOrForAPreSleepFrameOnALockedScreen) {
    {
        PipelineHarness h(testDisplay());
        h.encoder.refineOnStill = false;
        h.encoder.exactMotion = false;
        LogRecorder log;
        for (int k = 0; k < 8; ++k) {
            h.submit(video(k));
            h.advance(0.017);
        }
        // Without tiles left to refine, the silence checked below would prove nothing.
        ASSERT_GT(h.pipeline().outstandingTiles(), 0);
        EXPECT_FALSE(h.pipeline().refineArmed());
        const size_t before = h.count(kTilePacketKind);
        h.advance(1.0);
        EXPECT_EQ(h.count(kTilePacketKind), before);
        EXPECT_FALSE(log.contains("refine on still"));
    }
    {
        // A pre-sleep frame on a locked screen is not refined.
        PipelineHarness h(testDisplay());
        h.encoder.exactMotion = false;
        for (int k = 0; k < 8; ++k) {
            h.submit(video(k));
            h.advance(0.017);
        }
        ASSERT_GT(h.pipeline().outstandingTiles(), 0);
        h.screenLocked = true;
        h.pipeline().noteSleep();
        // Lets pending work go out before the count, so that packets written during the next
        // second could only come from refining.
        h.pump();
        const size_t before = h.count(kTilePacketKind);
        h.advance(1.0);
        EXPECT_EQ(h.count(kTilePacketKind), before);
        EXPECT_GT(h.pipeline().outstandingTiles(), 0);
    }
}

TEST(TileRefineTest, MotionObserverHearsOnlyThatMotionVideoIsOff) {
    PipelineHarness h(testDisplay());
    std::vector<bool> heard;
    h.pipeline().setMotionObserver([&heard](bool active) { heard.push_back(active); });
    h.pump();
    EXPECT_EQ(heard, std::vector<bool>{false});
    // The observer holds a reference to `heard`, which is declared after the harness and so
    // destroyed before it. Clearing the observer ends that use, and the unchanged size shows that
    // no further call arrives.
    h.pipeline().setMotionObserver(nullptr);
    h.pump();
    EXPECT_EQ(heard.size(), 1u);
}

TEST(TileRefineTest, EachRefinePassWritesItsOutstandingTilesBeforeAndAfterToTheTrace) {
    TempDir logs;
    auto trace = std::make_shared<FrameTrace>(logs.path());
    PipelineHarness h(testDisplay(), {}, trace);
    h.encoder.exactMotion = false;
    { std::ofstream(trace->switchFile()) << ""; }
    // The trace looks for its switch file at intervals, so one full interval must pass before the
    // frames if their passes are to be recorded.
    h.advance(FrameTrace::pollIntervalSeconds);
    for (int k = 0; k < 8; ++k) {
        h.submit(video(k));
        h.advance(0.017);
    }
    const int outstanding = h.pipeline().outstandingTiles();
    ASSERT_GT(outstanding, 0);
    for (int step = 0; step < 200 && h.pipeline().outstandingTiles() > 0; ++step) h.advance(0.01);
    std::ifstream in(trace->traceFile());
    std::vector<std::pair<int, int>> passes;
    for (std::string line; std::getline(in, line);) {
        int before = 0, after = 0;
        double ms = 0;
        // Other trace lines are skipped, as are Q lines that do not yield all three numbers. The
        // time is parsed only to reach the two counts.
        if (line.rfind("Q,", 0) == 0 && std::sscanf(line.c_str(), "Q,%lf,%d,%d", &ms, &before, &after) == 3)
            passes.emplace_back(before, after);
    }
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.front().first, outstanding);
    EXPECT_EQ(passes.back().second, 0);
    // Each pass must start where the previous one ended: counts going 15, 9, 0 would be written as
    // (15, 9) and (9, 0).
    for (size_t i = 1; i < passes.size(); ++i) EXPECT_EQ(passes[i].first, passes[i - 1].second) << "pass " << i;
}
