// The tile route's diagnostic lines on a manual clock: the once-a-second
// statistics window, the ten-second missed-change report, and the attribution
// of late catches to the windows they fell in; the second pass gated right
// after a scroll over the display, the shadow windows' lines, and the display
// time each entering frame publishes for the input relay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "pipeline/LateCatchReport.hpp"
#include "pipeline/linux/X11LateCatchDesktop.hpp"
#include "tests/pipeline/PipelineHarness.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

size_t matching(const LogRecorder& log, const std::regex& pattern) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += std::regex_search(line, pattern) ? 1 : 0;
    return n;
}

LateCatchDesktop desktopOf(std::optional<DisplayRect> bounds, std::vector<OwnedWindow> windows) {
    LateCatchDesktop d;
    d.displayBounds = [bounds](uint32_t) { return bounds; };
    d.windows = [windows] { return windows; };
    return d;
}

}  // namespace

TEST(TileReportsTest, StatisticsWindowLogsOncePerSecondOnlyWhenSwitchedOnExactly) {
    const std::regex line(
        R"(\[tiles\] captured (\d+)/s encoded (\d+)/s replaced \d+ tiles \d+ \(nv12 \d+\) \d+\.\d MB/s encode \d+\.\d/\d+\.\d ms capture_delay \d+\.\d/\d+\.\d ms pending \d+ bands \d+ paced \d+ wire_waits \d+ deferred \d+$)");
    for (const auto& [value, expected] : std::vector<std::pair<std::string, bool>>{{"1", true}, {"true", false}}) {
        SCOPED_TRACE(value);
        PipelineHarness h(testDisplay(), {{"TK_TILE_STATS", value}});
        h.encoder.refineOnStill = false;
        LogRecorder log;
        for (int k = 0; k < 6; ++k) {
            h.submit(typedDesktop(k));
            h.advance(0.25);
        }
        EXPECT_EQ(matching(log, line), expected ? 1u : 0u);
        if (!expected) {
            EXPECT_EQ(h.pipeline().tileStats().frames, 0);
            continue;
        }
        std::smatch m;
        for (const auto& text : log.lines()) {
            if (!std::regex_search(text, m, line)) continue;
            EXPECT_EQ(m[1], "5");  // frames 0..4 inside the first second
            EXPECT_EQ(m[2], "5");
        }
        // The window restarted at the line: the frame after it is the only one counted.
        EXPECT_EQ(h.pipeline().tileStats().frames, 1);
    }
}

TEST(TileReportsTest, MissedChangesAreReportedEveryTenSecondsAndTheCountersRestart) {
    PipelineHarness h(testDisplay());
    h.encoder.refineOnStill = false;
    h.desktop = desktopOf(DisplayRect{0, 0, 640, 400}, {OwnedWindow{DisplayRect{0, 0, 320, 400}, "Editor"}});
    h.submit(desktopFrame(640, 400));
    LogRecorder log;
    // The capture reports a corner that misses the typing on line 3: whatever
    // the encoder finds there, it finds unreported.
    for (int k = 1; k <= 12; ++k) {
        h.submit(typedDesktop(k), {PixelRect{600, 360, 16, 16}});
        h.advance(1.0);
    }
    const std::regex unreported(
        R"(^Tarnwick: unreported changes caught in (\d+) s: widened rects (\d+), recent tiles (\d+), watched blind spots (\d+), right after the frame (\d+), sweep only \(late\) (\d+)$)");
    std::smatch m;
    int lines = 0;
    for (const auto& text : log.lines()) {
        if (!std::regex_search(text, m, unreported)) continue;
        ++lines;
        EXPECT_EQ(m[1], "10");
        int sum = 0;
        for (int i = 2; i <= 6; ++i) sum += std::stoi(m[i]);
        EXPECT_GT(sum, 0);
    }
    EXPECT_EQ(lines, 1) << "one report in 12 s";
    // Late catches, when there were any, are attributed through the desktop.
    for (const auto& text : log.lines()) {
        if (text.find("late catches by window") == std::string::npos) continue;
        EXPECT_NE(text.find("Tarnwick: late catches by window: "), std::string::npos) << text;
    }
}

TEST(TileReportsTest, QuietTenSecondsLogNothing) {
    PipelineHarness h(testDisplay());
    h.encoder.refineOnStill = false;
    h.submit(desktopFrame(640, 400));
    LogRecorder log;
    for (int k = 0; k < 12; ++k) {
        h.submit(desktopFrame(640, 400), {});
        h.advance(1.0);
    }
    EXPECT_FALSE(log.contains("unreported changes"));
    EXPECT_FALSE(log.contains("late catches"));
}

TEST(TileReportsTest, LateCatchesAreAttributedToTheFrontmostWindowUnderEachTile) {
    // 64-pixel tiles on a 1280-pixel-wide picture of a 640-point display at (100, 50): two pixels a point.
    const DisplayRect bounds{100, 50, 640, 400};
    const int cols = 20;
    const auto tileAt = [cols](int col, int row) { return row * cols + col; };
    struct Case {
        const char* name;
        std::map<int, int> lateAt;
        std::vector<OwnedWindow> windows;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"front window wins; centre in points from the display corner",
         {{tileAt(0, 0), 3}},
         {{DisplayRect{100, 50, 100, 100}, "Mail"}, {DisplayRect{100, 50, 640, 400}, "Finder"}},
         "Mail 3 (at 16,16)"},
        {"no window: desktop; no owner name: ?",
         {{tileAt(0, 0), 1}, {tileAt(19, 0), 2}},
         {{DisplayRect{100, 50, 100, 100}, std::nullopt}},
         "desktop 2 (at 624,16), ? 1 (at 16,16)"},
        {"totals per owner, the biggest single tile gives the place; a tie keeps the first",
         {{tileAt(0, 0), 2}, {tileAt(1, 0), 2}, {tileAt(2, 0), 5}},
         {{DisplayRect{100, 50, 640, 400}, "Editor"}},
         "Editor 9 (at 80,16)"},
        {"six owners: the five largest",
         {{tileAt(0, 0), 1}, {tileAt(4, 0), 2}, {tileAt(8, 0), 3}, {tileAt(12, 0), 4}, {tileAt(16, 0), 5},
          {tileAt(0, 4), 6}},
         {{DisplayRect{100, 50, 64, 64}, "A"},
          {DisplayRect{228, 50, 64, 64}, "B"},
          {DisplayRect{356, 50, 64, 64}, "C"},
          {DisplayRect{484, 50, 64, 64}, "D"},
          {DisplayRect{612, 50, 64, 64}, "E"},
          {DisplayRect{100, 178, 64, 64}, "F"}},
         "F 6 (at 16,144), E 5 (at 528,16), D 4 (at 400,16), C 3 (at 272,16), B 2 (at 144,16)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeLateCatches(c.lateAt, cols, 64, 1280, 7, desktopOf(bounds, c.windows)), c.expected) << c.name;
    }
    EXPECT_EQ(describeLateCatches({{0, 1}}, cols, 64, 1280, 7, desktopOf(std::nullopt, {})), "display gone");
    EXPECT_EQ(describeLateCatches({{0, 1}}, 0, 64, 1280, 7, desktopOf(bounds, {})), "display gone");
    EXPECT_EQ(describeLateCatches({{0, 1}}, cols, 64, 1280, 7, LateCatchDesktop{}), "display gone");
}

TEST(TileReportsTest, WindowOwnersAreNamedAfterTheirProcess) {
    const auto own = processName(int32_t(::getpid()));
    ASSERT_TRUE(own);
    EXPECT_EQ(std::string("tests_pipeline_unit").substr(0, own->size()), *own);
    EXPECT_FALSE(processName(0));
    EXPECT_FALSE(processName(-5));
}

TEST(TileReportsTest, EveryFrameThatEntersWithADisplayTimePublishesIt) {
    PipelineHarness h(testDisplay());
    const auto at = [&h] { return uint64_t(h.uptime() * 1e9); };  // the harness's display times
    const uint64_t first = at();
    h.submit(typedDesktop(2));
    h.advance(0.5);
    const uint64_t second = at();
    h.submit(typedDesktop(4));
    h.pipeline().submitFrame(pixelsOf(typedDesktop(6)), std::nullopt, {});  // no display time: nothing published
    h.pump();
    EXPECT_EQ(h.publishedDisplayTimes, (std::vector<uint64_t>{first, second}));
}

TEST(TileReportsTest, TheSecondPassIsGatedOnlyRightAfterAScrollOverTheDisplay) {
    const struct {
        const char* name;
        double scrollAgo;  // seconds before the frame; below 0: no scroll ever
        const char* gated;
    } cases[] = {
        {"no scroll seen", -1, "gated 0,"},
        {"a scroll 100 ms before", 0.1, "gated 1,"},
        {"a scroll 2 s before", 2, "gated 0,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder lines;
        PipelineHarness h(testDisplay());
        h.capture.secondPass = true;
        h.capture.secondPassScrollMs = 500;
        h.capture.secondPassGate = 1000;  // more tiles than a frame reports: a gated pass never runs
        h.submit(typedDesktop(2));
        h.advance(5);
        if (c.scrollAgo >= 0) h.scrollEvent.uptime = h.uptime() - c.scrollAgo;
        h.submit(typedDesktop(4));
        h.advance(6);  // the report of the passes closes with the next frame
        h.submit(typedDesktop(6));
        EXPECT_EQ(lines.count("second pass in"), 1u);
        EXPECT_EQ(lines.count(c.gated), 1u);
    }
}

TEST(TileReportsTest, ASidewaysShiftMeasuredInShadowModeIsSummedOnceASecond) {
    LogRecorder lines;
    auto config = testDisplay();
    config.horizontalShiftMode = [] { return HorizontalShift::Mode::shadow; };
    PipelineHarness h(config);
    h.advance(1);
    h.submit(desktopFrame(640, 400));
    h.advance(0.2);
    h.submit(desktopFrame(640, 400, 0, 8));  // the picture moved 8 pixels sideways
    EXPECT_EQ(lines.count("[tile] hshift shadow:"), 0u) << "a window closes only after a second";
    h.advance(1);
    h.submit(desktopFrame(640, 400, 0, 8));
    EXPECT_EQ(lines.count("[tile] hshift shadow: frames 1,"), 1u);
}
