#include "session/SessionTick.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

MonitorPresentFeedback feedback(int64_t frames) {
    MonitorPresentFeedback f;
    f.frames = frames;
    f.refresh = 1000.0 / 60.0;
    f.cadence1 = frames;
    f.cadence2 = 0;
    f.cadence34 = 0;
    f.captureToGlassMs = 21.5;
    return f;
}

TEST(SessionTickTest, FeedbackMakesTheTickPublishShownFiguresOnceAndFramesSentPerSecond) {
    SessionLiveMetrics metrics;
    SessionTickState state;
    int announcements = 0;
    auto announce = [&] { ++announcements; };

    double now = 100.0;
    int64_t sent = 0;
    // The receiver reports 60 frames shown each second while we send 60.
    for (int second = 0; second < 3; ++second) {
        now += 1.0;
        sent += 60;
        metrics.applyPresentFeedback(feedback(60), now - 0.5);
        EXPECT_EQ(runSessionTick(metrics, state, {sent, std::nullopt, now, std::nullopt}, announce), 60);
    }
    EXPECT_EQ(metrics.senderFPS.get(), 60);
    ASSERT_TRUE(state.announcedFigures.shownFPS);
    EXPECT_GT(*state.announcedFigures.shownFPS, 0);
    EXPECT_TRUE(state.announcedFigures.cadencePercent);
    EXPECT_EQ(state.announcedFigures.glassMs, std::optional<double>(21.5));
    const int afterFeedback = announcements;
    EXPECT_GE(afterFeedback, 1);

    // Feedback stops: the shown figures are held for the views, so identical
    // figures announce nothing more; nothing sent gives 0 frames per second.
    for (int second = 0; second < 4; ++second) {
        now += 1.0;
        EXPECT_EQ(runSessionTick(metrics, state, {sent, std::nullopt, now, std::nullopt}, announce), 0);
    }
    EXPECT_EQ(metrics.senderFPS.get(), 0);
    EXPECT_TRUE(state.announcedFigures.shownFPS);
    EXPECT_EQ(announcements, afterFeedback);
}

// Each tick shows the transport figures of the interval the pipeline handed
// over, and none once there is no pipeline.
TEST(SessionTickTest, TheTickShowsThePipelinesTransportInterval) {
    SessionLiveMetrics metrics;
    SessionTickState state;
    SessionTickInputs inputs{0, std::nullopt, 101.0, std::nullopt};
    inputs.transport = ConnectionDiagnostics::TransportInterval{1.0, 125'000'000, 30, 2e9};
    runSessionTick(metrics, state, inputs, {});
    const auto shown = metrics.transportDiagnostics.get();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, ConnectionDiagnostics::TransportDisplayValues(*inputs.transport));
    inputs.now = 102.0;
    inputs.transport.reset();
    runSessionTick(metrics, state, inputs, {});
    EXPECT_FALSE(metrics.transportDiagnostics.get());
}

// The health row carries the latest window's figures (not the views' held
// ones) and the mean encode time only when the taken counters hold frames.
TEST(SessionTickTest, TheHealthRowCarriesTheLatestWindowAndTheMeanEncodeTime) {
    SessionLiveMetrics metrics;
    for (double at : {100.0, 101.0, 102.0}) metrics.applyPresentFeedback(feedback(60), at);
    TilePerformanceCounters counters;
    counters.frames = 4;
    counters.encodeMs = 10.0;
    struct Case {
        std::optional<TilePerformanceCounters> counters;
        std::optional<double> encoderMs;
    } cases[] = {{counters, 2.5}, {TilePerformanceCounters{}, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        const HealthSample row = sessionHealthRow(metrics, c.counters, 59, 1.8e9, "health-1");
        EXPECT_EQ(row.time, 1.8e9);
        EXPECT_EQ(row.sessionID, "health-1");
        EXPECT_EQ(row.framesSent, 59);
        EXPECT_EQ(row.framesShown, metrics.currentShownFPS());
        EXPECT_TRUE(row.framesShown);
        EXPECT_EQ(row.onTimePercent, metrics.currentCadencePercent());
        EXPECT_EQ(row.panelP50Ms, std::optional<double>(21.5));
        EXPECT_EQ(row.encoderMs, c.encoderMs);
        EXPECT_FALSE(row.panelP90Ms || row.linkMBps || row.droppedFrames || row.presentMode || row.deepColour);
    }
    // Once the feedback has expired the row has no shown figures, though the views keep theirs.
    metrics.tick(300.0);
    EXPECT_FALSE(sessionHealthRow(metrics, std::nullopt, 0, 1.8e9, "health-1").framesShown);
}

}  // namespace
}  // namespace tarnwick
