#include <gtest/gtest.h>

#include <cmath>

#include "tiles/ScrollPrediction.hpp"
#include "tiles/TileEncoderStatistics.hpp"

namespace tarnwick {
namespace {

TEST(TarnPredict, SwitchFileWords) {
    using TarnPredict::Mode;
    EXPECT_EQ(TarnPredict::parseSwitchText("shadow 4 events"), (TarnPredict::Switch{Mode::shadow, true, 4}));
    EXPECT_EQ(TarnPredict::parseSwitchText("on"), (TarnPredict::Switch{Mode::on, false, 6}));
    EXPECT_EQ(TarnPredict::parseSwitchText("SHADOW\n"), (TarnPredict::Switch{Mode::shadow, false, 6}));
    EXPECT_EQ(TarnPredict::parseSwitchText("on\t20"), (TarnPredict::Switch{Mode::on, false, 12}));
    EXPECT_EQ(TarnPredict::parseSwitchText("on 0.5 9"), (TarnPredict::Switch{Mode::on, false, 1}));
    EXPECT_EQ(TarnPredict::parseSwitchText(""), TarnPredict::Switch{});
    EXPECT_EQ(TarnPredict::parseSwitchText("events on 3"), (TarnPredict::Switch{Mode::off, true, 3}));
    EXPECT_EQ(TarnPredict::currentMode(1.0), TarnPredict::Switch{});  // no file in the test home
}

TEST(TarnPredict, StatsSummary) {
    TarnPredict::Stats stats;
    stats.sent = 2;
    stats.tiles = 30;
    stats.shadow = 1;
    stats.scored = 4;
    stats.lateReal = 1;
    stats.errors = {7, 0.5, 3, 1};
    EXPECT_EQ(stats.summary(),
              "sent 2 (30 tiles), shadow 1, scored 4: |error| median 3.0 px, <= 2 px 50%, the skipped refresh's "
              "frame came late 1, reverted 0");
    EXPECT_NE(TarnPredict::Stats{}.summary().find("median nan px"), std::string::npos);
}

TEST(GapPredictor, GuessesASlowingScroll) {
    EXPECT_EQ(GapPredictor::guessNextShift(10, 20), 5);
    EXPECT_EQ(GapPredictor::guessNextShift(-10, -20), -5);
    EXPECT_EQ(GapPredictor::guessNextShift(10, -20), 10);
    EXPECT_EQ(GapPredictor::guessNextShift(20, 10), 20);
    EXPECT_EQ(GapPredictor::guessNextShift(0, 5), 0);
    EXPECT_EQ(GapPredictor::guessNextShift(3, 6), 2);  // 1.5 rounds away from zero
}

TEST(ColumnSpans, KeepsTilesWhoseSourceStaysInsideTheirColumn) {
    // Column 0, rows 0..3 of 64 px (tiles 0, 10, 20, 30 with 10 columns), shift 64.
    EXPECT_EQ(columnSpans({0, 10, 20, 30}, 64, 64, 10), (std::vector<int>{0, 10, 20}));
    // Only the smallest top and largest bottom of a column count, not the gaps.
    EXPECT_EQ(columnSpans({30, 0, 1, 11}, -64, 64, 10), (std::vector<int>{30, 11}));
    EXPECT_TRUE(columnSpans({}, 5, 64, 10).empty());
}

struct PredictorFixture : ::testing::Test {
    ScrollEventRing ring;
    EventPredictor predictor;
    void SetUp() override {
        predictor.latencyMs = 5;
        predictor.fingerLatencyMs = 5;
        predictor.scale = 2;
        predictor.tolerancePx = 1;
        // One momentum event of dy -20 in each frame's window (frames 5 ms after the
        // events that moved them): 40 px per frame.
        for (double ms : {5.0, 20.0, 40.0}) ring.record({ms, -20, true});
        predictor.record(0, 40, 10);
        predictor.record(16.7, 40, 10);
        predictor.record(33.3, 40, 10);
    }
};

TEST_F(PredictorFixture, PredictsOnceTheEventsExplainedTheLastTwoFrames) {
    auto guess = predictor.predictShift(50, 16.7, ring);
    EXPECT_EQ(guess, 40);
    EXPECT_EQ(predictor.predictShift(60, 16.7, ring), std::nullopt);  // more than 25 % late
    EXPECT_EQ(predictor.predictShift(50, 0, ring), std::nullopt);
}

TEST_F(PredictorFixture, DoubtfulCasesAnswerAbsent) {
    ScrollEventRing withFinger;
    for (double ms : {5.0, 20.0, 40.0}) withFinger.record({ms, -20, true});
    withFinger.record({21, -1, false});
    EXPECT_EQ(predictor.predictShift(50, 16.7, withFinger), std::nullopt);

    EventPredictor disagrees = predictor;
    disagrees.frames[2].dy = 10;  // the events said about 40
    EXPECT_EQ(disagrees.predictShift(50, 16.7, ring), std::nullopt);

    EventPredictor noCopy = predictor;
    noCopy.frames[1].copies = 0;
    EXPECT_EQ(noCopy.predictShift(50, 16.7, ring), std::nullopt);

    EventPredictor two;
    two.record(0, 1, 1);
    two.record(16.7, 1, 1);
    EXPECT_EQ(two.predictShift(33.4, 16.7, ring), std::nullopt);
    two.record(33.4, 1, 1);
    two.record(50.1, 1, 1);
    EXPECT_EQ(two.frames.size(), 3u);
    EXPECT_EQ(two.frames.front().displayMs, 16.7);
}

TEST(ScrollEventRing, KeepsTheLast256Events) {
    ScrollEventRing ring;
    for (int i = 0; i < 300; ++i) ring.record({static_cast<double>(i), 1, true});
    EXPECT_EQ(ring.count(), 256u);
    EXPECT_EQ(ring.momentumIn(-1, 1000).second, 256);
    EXPECT_EQ(ring.momentumIn(42, 43).second, 0);  // dropped
    EXPECT_EQ(ring.momentumIn(298, 299), (std::pair<double, int>{1, 1}));
}

TEST(TileEncoderStatistics, MergeAddsBandsAndCountersSumFrames) {
    auto frame = TileEncoderStats::forFrame();
    EXPECT_EQ(frame.tilesPerCPU.size(), 32u);
    EXPECT_EQ(frame.residualShiftMethod, "none");
    TileEncoderStats band;
    band.tiles = 3;
    band.nv12 = 1;
    band.copies = 2;
    band.copyDy = 40;
    band.patchBytes = 32;
    band.outBytes = 1000;
    band.assembleMs = 0.5;
    band.residualTodayBytesBounded = true;
    band.screens = 1;
    band.lateTiles = {4};
    band.ms = 99;  // frame-level figures are not merged
    frame.merge(band);
    TileEncoderStats later;
    later.tiles = 2;
    later.copyDy = 7;  // without copies the shift is not taken
    frame.merge(later);
    EXPECT_EQ(frame.tiles, 5);
    EXPECT_EQ(frame.copies, 2);
    EXPECT_EQ(frame.copyDy, 40);
    EXPECT_EQ(frame.patchBytes, 32);
    EXPECT_EQ(frame.outBytes, 1000);
    EXPECT_TRUE(frame.residualTodayBytesBounded);
    EXPECT_EQ(frame.screens, 1);
    EXPECT_EQ(frame.lateTiles, std::vector<int>{4});
    EXPECT_EQ(frame.ms, 0);

    TileEncoderPerformanceCounters counters;
    frame.ms = 4;
    frame.captureToEncodedMs = 9;
    counters.add(frame);
    counters.add(TileEncoderStats{});
    TileEncoderStats nanCapture;
    nanCapture.captureToEncodedMs = std::nan("");
    nanCapture.ms = 2;
    counters.add(nanCapture);
    EXPECT_EQ(counters.frames, 3);
    EXPECT_EQ(counters.changedFrames, 1);
    EXPECT_EQ(counters.tiles, 7);
    EXPECT_EQ(counters.payloadBytes, 1000);
    EXPECT_EQ(counters.encodeMs, 6);
    EXPECT_EQ(counters.encodeMaxMs, 4);
    EXPECT_EQ(counters.captureSamples, 1);
    EXPECT_EQ(counters.captureMaxMs, 9);
    EXPECT_EQ(TileEncoderSecondPassStats{}.near, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tarnwick
