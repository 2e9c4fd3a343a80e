// The frame trace: the switch file turns the pipeline's CSV lines on and off,
// and each line keeps its tag and field formats.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pipeline/FrameTrace.hpp"
#include "pipeline/PipelineTraceLines.hpp"
#include "tests/pipeline/PipelineHarness.hpp"
#include "tests/support/TestSupport.hpp"
#include "tiles/TileEncoderSettings.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A file that can't be opened gives an empty list, the same as an empty file.
std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The comma is part of the match, so counting "B" does not also count the "BS" lines.
size_t countTag(const std::vector<std::string>& lines, const std::string& tag) {
    size_t n = 0;
    for (const auto& line : lines) n += line.rfind(tag + ",", 0) == 0 ? 1 : 0;
    return n;
}

size_t fieldCount(const std::string& line) { return size_t(std::count(line.begin(), line.end(), ',')) + 1; }

}  // namespace

// Pins the exact text of each line: the leading times carry three decimals and the durations two,
// so 7.126 becomes 7.13.
TEST(PipelineTraceLinesTest, Formats) {
    using namespace PipelineTraceLines;
    EXPECT_EQ(capture(1.5, 2.25, false), "C,1.500,2.25\n");
    EXPECT_EQ(capture(1.5, 2.25, true), "C,1.500,2.25,flushed\n");
    EXPECT_EQ(replaced(3, 4), "X,3.000,4.00\n");
    EXPECT_EQ(sidewaysShift(9, -3, 12, 40), "H,9,-3,12,40\n");
    EXPECT_EQ(unchanged(1, 2), "N,1.000,2.00\n");
    EXPECT_EQ(nearCopies(4, 1, 2, 3, 4, 5), "NC,4,1.000,2,3,4,5\n");
    EXPECT_EQ(band(4, 1, 900, 7.126), "B,4,1,900,7.13\n");
    EXPECT_EQ(bandSent(4, 1, 7), "BS,4,1,7.00\n");
    EXPECT_EQ(sent(4, 7), "S,4,7.00\n");
    std::vector<int> perCPU(4, 0);
    perCPU[0] = 12;
    perCPU[3] = 40;
    // Processors 1 and 2 had no tiles and are left out. Semicolons separate the entries, so the
    // list stays one field when commas are counted.
    EXPECT_EQ(tilesPerProcessor(perCPU), "0:12;3:40");
    EXPECT_EQ(tilesPerProcessor({}), "");
    EncodeFields e;
    e.seq = 3;
    e.tilesPerProcessor = perCPU;
    e.bigChange = true;
    const auto line = encode(e);
    EXPECT_EQ(fieldCount(line), 22u);  // the tag and 21 fields
    EXPECT_EQ(line.substr(0, 10), "E,3,0.000,");
    EXPECT_NE(line.find(",0:12;3:40,0,"), std::string::npos);
    ClockFields k;
    k.verdict = "steady";
    k.frames = 600;
    k.phases[0] = 150;
    k.seconds = 10;
    EXPECT_EQ(clock(k), "K,0.00,steady,600,0,0,0,150,0,0,0,10.0\n");
}

// Follows one trace through three stages: no switch file, switch present, switch removed. The
// lines read in the second stage are the reference for the third.
TEST(PipelineTraceTest, SwitchFileTurnsTheLinesOnAndOffWithinASecond) {
    TempDir logs;
    TempDir marker;
    {
        std::ofstream(marker / "band-pipeline") << "";
    }
    // Set before the harness is built so that its pipeline finds the marker, and cleared at the
    // end so that later tests don't inherit it.
    setBandPipelineMarkerOverride(marker / "band-pipeline");
    auto trace = std::make_shared<FrameTrace>(logs.path());
    auto config = VideoPipelineConfig{};
    config.width = 1920;
    // 1920×1088 is 30 by 17 whole tiles of 64 pixels, shared between two bands.
    config.height = 1088;
    config.tileBands = 2;
    PipelineHarness h(config, {}, trace);

    h.submit(desktopFrame(1920, 1088));
    EXPECT_FALSE(std::filesystem::exists(trace->traceFile()));

    { std::ofstream(trace->switchFile()) << ""; }
    // The switch file is looked for at intervals, so the manual clock has to move on by one before
    // the next frame can be traced.
    h.advance(FrameTrace::pollIntervalSeconds);
    h.submit(fullChangeFrame(1920, 1088, 1));
    h.submit(desktopFrame(1920, 1088));  // back: the desktop again
    h.submit(desktopFrame(1920, 1088));  // nothing changed
    auto lines = linesOf(trace->traceFile());
    // Three frames were captured; two changed the picture and were encoded and sent, and the third
    // repeated the second and gives the one "N" line.
    EXPECT_EQ(countTag(lines, "C"), 3u);
    EXPECT_EQ(countTag(lines, "E"), 2u);
    EXPECT_EQ(countTag(lines, "N"), 1u);
    EXPECT_GE(countTag(lines, "B"), 2u);
    // Each band that is encoded must also be reported as sent.
    EXPECT_EQ(countTag(lines, "BS"), countTag(lines, "B"));
    EXPECT_EQ(countTag(lines, "S"), 2u);
    for (const auto& line : lines) {
        if (line.rfind("E,", 0) == 0) {
            EXPECT_EQ(fieldCount(line), 22u) << line;
        }
        if (line.rfind("C,", 0) == 0) {
            // Three fields are the tag and two numbers; a flushed capture would have a fourth.
            EXPECT_EQ(fieldCount(line), 3u) << line;
        }
    }

    std::filesystem::remove(trace->switchFile());
    h.advance(1.0);
    h.submit(fullChangeFrame(1920, 1088, 2));
    h.submit(desktopFrame(1920, 1088));
    // Both frames change the picture, so a trace still open would have added lines.
    EXPECT_EQ(linesOf(trace->traceFile()).size(), lines.size());
    setBandPipelineMarkerOverride(std::nullopt);
}

// No frame arrives to prompt a look at the switch file, so opening and closing both depend on the
// pipeline's own timer.
TEST(PipelineTraceTest, OnAStillScreenDeletingTheSwitchStopsTheTraceWithinASecond) {
    TempDir logs;
    auto trace = std::make_shared<FrameTrace>(logs.path());
    VideoPipelineConfig config;
    config.width = 640;
    config.height = 400;
    PipelineHarness h(config, {}, trace);
    { std::ofstream(trace->switchFile()) << ""; }
    h.advance(1.0);
    EXPECT_TRUE(trace->isOpen());  // no frame came: the pipeline's timer looked
    h.submit(desktopFrame(640, 400));
    const auto lines = linesOf(trace->traceFile()).size();
    EXPECT_GT(lines, 0u);

    // No frame after this: the screen stands still.
    for (const double phase : {0.3, 0.99, 0.0}) {
        SCOPED_TRACE(phase);
        { std::ofstream(trace->switchFile()) << ""; }
        h.advance(1.0);
        ASSERT_TRUE(trace->isOpen());
        h.advance(phase);
        std::filesystem::remove(trace->switchFile());
        h.advance(1.0);
        EXPECT_FALSE(trace->isOpen());
    }
    // Reopening must neither empty the file nor add lines when no frame was traced.
    EXPECT_EQ(linesOf(trace->traceFile()).size(), lines);
}

TEST(PipelineTraceTest, TraceFileIsReadableByItsOwnerAlone) {
    namespace fs = std::filesystem;
    for (const bool existedWide : {false, true}) {
        SCOPED_TRACE(existedWide ? "an older file readable by all" : "a new file");
        TempDir logs;
        FrameTrace trace(logs.path());
        if (existedWide) {
            std::ofstream(trace.traceFile()) << "K,old\n";
            // The permissions are set explicitly, so the wide starting point does not depend on
            // the process's umask.
            fs::permissions(trace.traceFile(), fs::perms(0644));
        }
        { std::ofstream(trace.switchFile()) << ""; }
        // Called directly with a time of 1 s, since there is no pipeline here whose timer would do
        // it.
        trace.check(1.0);
        ASSERT_TRUE(trace.isOpen());
        trace.write(std::string_view("S,1,2.00\n"));
        // The mask keeps only the read, write and execute bits. An existing 0644 file must end up
        // as 0600, just like a new one.
        EXPECT_EQ(fs::status(trace.traceFile()).permissions() & fs::perms::all, fs::perms(0600));
        EXPECT_EQ(linesOf(trace.traceFile()).back(), "S,1,2.00");
    }
}
