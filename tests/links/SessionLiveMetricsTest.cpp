/*
 * Feeds present-feedback reports into the live metrics and checks the published figures. Times are
 * passed in by the tests, so nothing sleeps. Reports fill a window from which frame rate and
 * cadence are worked out, and either a report or a `tick` publishes, at most once a second.
 * Figures that cannot be worked out leave the last published one standing until `reset`. `Counter`
 * tells a new publication from a value that merely stayed the same.
 */
#include <gtest/gtest.h>

#include <limits>

#include "protocol/SessionLiveMetrics.hpp"

namespace tarnwick {
namespace {

MonitorPresentFeedback report(int64_t frames, double refreshMs = 16.667) {
    MonitorPresentFeedback f;
    f.frames = frames;
    f.refresh = refreshMs;
    return f;
}

// A report with content counts: steps, and how many of them came late. They decide the cadence
// when the reports carry them.
MonitorPresentFeedback content(int64_t frames, int64_t steps, int64_t late) {
    auto f = report(frames);
    f.contentSteps = steps;
    f.contentLate = late;
    return f;
}

// A report with refresh counts only, the fallback for the cadence. The three counts should add up
// to most of `frames` for the figure to be believed.
MonitorPresentFeedback refreshes(int64_t frames, int64_t one, int64_t two, int64_t threeOrFour) {
    auto f = report(frames);
    f.cadence1 = one;
    f.cadence2 = two;
    f.cadence34 = threeOrFour;
    return f;
}

MonitorPresentFeedback glass(double ms) {
    auto f = report(30);
    f.captureToGlassMs = ms;
    return f;
}

// Counts change notifications of one published figure.
template <class T>
struct Counter {
    // Subscribing does not itself notify, so counts start at 0. The callback holds `this`, so a
    // counter must not be copied or moved.
    explicit Counter(Published<T>& p) : subscription(p.subscribe([this](const T&) { ++count; })) {}
    int count = 0;
    Subscription subscription;
};

TEST(SessionLiveMetricsTest, FrameRateFromTheWindow) {
    SessionLiveMetrics m;
    Counter<std::optional<double>> refresh(m.refreshHz);
    m.applyPresentFeedback(report(30), 0.0);
    EXPECT_EQ(refresh.count, 1) << "the first report publishes at once";
    EXPECT_FALSE(m.shownFPS.get()) << "one report gives no rate";
    m.applyPresentFeedback(report(30), 0.5);
    m.applyPresentFeedback(report(30), 1.0);
    // The reports of 0.5 and 1.0 count, the one of 0.0 only marks the start: (30 + 30) frames in
    // 1.0 second.
    EXPECT_EQ(m.shownFPS.get(), 60) << "the first entry's frames are not counted";
    EXPECT_EQ(m.refreshHz.get().value_or(0), 1000 / 16.667);

    // A gap of more than a second restarts the window.
    m.applyPresentFeedback(report(30), 2.5);
    // The window holds just the report of 2.5, which gives no rate.
    m.tick(3.5);
    EXPECT_EQ(m.shownFPS.get(), 60) << "held while the new window is too short";
    // Frames 0 stay out of the window.
    m.applyPresentFeedback(report(0), 3.0);
    m.applyPresentFeedback(report(45), 3.5);
    m.tick(4.6);
    // The window runs from 2.5 to 3.5 and the empty report between adds nothing: 45 frames in 1.0
    // second. The tick at 4.6 is late enough to publish it.
    EXPECT_EQ(m.shownFPS.get(), 45);
}

TEST(SessionLiveMetricsTest, AbsurdFrameCountsGiveAFigureAtTheEndOfTheRange) {
    SessionLiveMetrics m;
    m.applyPresentFeedback(report(INT64_MAX), 0);
    m.applyPresentFeedback(report(INT64_MAX), 1);
    // The rate is far beyond an `int`; it must be clamped, since converting it unchecked would be
    // undefined behaviour.
    EXPECT_EQ(m.shownFPS.get(), std::numeric_limits<int>::max());
}

TEST(SessionLiveMetricsTest, PublishesAtMostOnceASecond) {
    SessionLiveMetrics m;
    Counter<std::optional<int>> shown(m.shownFPS);
    Counter<std::optional<double>> refresh(m.refreshHz);
    double t = 10;
    m.applyPresentFeedback(report(60), t);
    // The refresh time differs in each report, so every publication notifies and the count equals
    // the number of publications.
    for (int i = 1; i <= 40; ++i) m.applyPresentFeedback(report(i % 2 ? 50 : 70, 16.667 + i * 0.001), t + i * 0.1);
    // Reports at 10.0 … 14.0: publications at 10, 11, 12, 13 and 14 at the most.
    EXPECT_LE(refresh.count, 5);
    // Steps of 0.1 are not exact in binary. A difference just short of a second moves a
    // publication to the next report, and over four seconds that can cost one.
    EXPECT_GE(refresh.count, 4);
    EXPECT_LE(shown.count, 5);
    const int before = refresh.count;
    m.tick(14.5);
    EXPECT_EQ(refresh.count, before) << "less than a second since the last publication";
}

TEST(SessionLiveMetricsTest, HeldFrameRateIgnoresAnIdlePicture) {
    SessionLiveMetrics m;
    // 60 Hz panel, 60 frames a second shown.
    for (int i = 0; i <= 4; ++i) m.applyPresentFeedback(report(30), i * 0.5);
    // Four reports of 30 frames after the first, over 2.0 seconds.
    EXPECT_EQ(m.shownFPS.get(), 60);
    // After a pause the picture idles at 10 frames a second: below a quarter of 60 Hz.
    for (int i = 0; i < 8; ++i) m.applyPresentFeedback(report(5), 3.5 + i * 0.5);
    m.tick(8.5);
    // 5 frames each half second is 10 a second, under the limit of about 15, so the earlier 60 is
    // held.
    EXPECT_EQ(m.shownFPS.get(), 60);
    // 16 frames a second is credible again and is followed.
    for (int i = 0; i < 8; ++i) m.applyPresentFeedback(report(8), 7.5 + i * 0.5);
    m.tick(12.5);
    // 8 frames each half second is 16 a second, just above that limit.
    EXPECT_EQ(m.shownFPS.get(), 16);
}

TEST(SessionLiveMetricsTest, Cadence) {
    struct Case {
        const char* what;
        std::vector<MonitorPresentFeedback> reports;
        std::optional<int> expected;
    };
    // The content figure is the share of steps that were not late: 197 of 200 is 98.5, shown as
    // 99. The refresh figure is the share of single refreshes among those counted: 60 of 80 is 75.
    // In the row that expects 90, the report without refresh counts is left out of the coverage
    // too, else 50 of 100 frames would be too few.
    const Case cases[] = {
        {"steps 9, late 0: too few", {content(30, 4, 0), content(30, 5, 0)}, std::nullopt},
        {"steps 200, late 3: 98.5 rounds up", {content(30, 100, 1), content(30, 100, 2)}, 99},
        {"late above steps", {content(30, 10, 11)}, std::nullopt},
        {"refresh counts covering 70 of 100 frames", {refreshes(50, 30, 5, 0), refreshes(50, 30, 5, 0)}, std::nullopt},
        {"refresh counts covering 80 of 100 frames", {refreshes(50, 30, 10, 0), refreshes(50, 30, 10, 0)}, 75},
        {"content counts missing in one report: refresh counts decide, and one report lacks them",
         {refreshes(50, 45, 5, 0), content(50, 100, 0)}, 90},
        {"negative refresh count", {refreshes(50, 60, -5, 0)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SessionLiveMetrics m;
        double t = 0;
        // A second apart: long enough for a credible frame rate, short enough to keep the window.
        for (const auto& r : c.reports) m.applyPresentFeedback(r, t += 1.0);
        // A further second on, so that a figure worked out after the last publication gets out
        // too.
        m.tick(t + 1.0);
        EXPECT_EQ(m.cadencePercent.get(), c.expected) << c.what;
    }
}

TEST(SessionLiveMetricsTest, GlassLatencyPublishesWholeMillisecondChangesOnly) {
    SessionLiveMetrics m;
    Counter<std::optional<double>> counter(m.glassMs);
    // Changes are judged on rounded values: 12.4 and 12.3 are both 12, so the second is not
    // published, while 12.6 rounds to 13. What is published is the unrounded figure.
    m.applyPresentFeedback(glass(12.4), 1);
    EXPECT_EQ(m.glassMs.get(), 12.4);
    m.applyPresentFeedback(glass(12.3), 2);
    EXPECT_EQ(m.glassMs.get(), 12.4);
    EXPECT_EQ(counter.count, 1);
    m.applyPresentFeedback(glass(12.6), 3);
    EXPECT_EQ(m.glassMs.get(), 12.6);
    EXPECT_EQ(counter.count, 2);
    m.applyPresentFeedback(glass(-1), 4);
    m.applyPresentFeedback(glass(NAN), 5);
    EXPECT_EQ(m.glassMs.get(), 12.6) << "bad figures keep the held one";
    // Frames 0 still carry a latency.
    auto idle = glass(20);
    idle.frames = 0;
    m.applyPresentFeedback(idle, 6);
    EXPECT_EQ(m.glassMs.get(), 20);
    // After a pause there is no credible frame rate, so a held figure stays.
    m.applyPresentFeedback(glass(30), 8);
    EXPECT_EQ(m.glassMs.get(), 20);
}

TEST(SessionLiveMetricsTest, StaleFeedbackClearsCurrentFiguresButNotPublishedOnes) {
    SessionLiveMetrics m;
    for (int i = 0; i <= 2; ++i) m.applyPresentFeedback(content(30, 50, 0), i * 0.5);
    EXPECT_EQ(m.shownFPS.get(), 60);
    EXPECT_EQ(m.cadencePercent.get(), 100);
    // 2.1 seconds after the last report the feedback counts as stale. That empties the window but
    // must not blank what is on show.
    m.tick(3.1);
    EXPECT_EQ(m.shownFPS.get(), 60);
    EXPECT_EQ(m.cadencePercent.get(), 100);
    // The next report starts from an empty window.
    m.applyPresentFeedback(report(30), 3.2);
    // Only 0.5 seconds after the report before it. Had the old entries survived, there would be a
    // longer window to work from.
    m.applyPresentFeedback(report(30), 3.7);
    m.tick(5);
    EXPECT_EQ(m.shownFPS.get(), 60) << "held: the new window is too short for a rate";
}

TEST(SessionLiveMetricsTest, ResetForgetsFiguresButNotSenderRateOrTransport) {
    SessionLiveMetrics m;
    m.senderFPS.set(60);
    // 1,250,000,000 times 8 is 1e10, which the `wireGbps` text shows as 10.00.
    m.updateTransportDiagnostics(ConnectionDiagnostics::TransportInterval{1, 1'250'000'000, 10, 1e10});
    for (int i = 0; i <= 2; ++i) m.applyPresentFeedback(glass(9), i * 0.5);
    m.setInputLatency(4.5);
    // Not a number, so it reaches neither the current value nor the histogram.
    m.setInputLatency(NAN);
    m.updateTilePerformance(TilePerformanceCounters{.frames = 3});
    ASSERT_EQ(m.inputLatencyHistogram.get().samples, std::vector<double>{4.5});
    ASSERT_TRUE(m.tilePerformance.get());

    // Made only now, so that it counts nothing but the assignment in `reset()`.
    Counter<std::optional<int>> shown(m.shownFPS);
    m.reset();
    EXPECT_EQ(shown.count, 1) << "assigned even when unchanged";
    EXPECT_FALSE(m.shownFPS.get());
    EXPECT_FALSE(m.glassMs.get());
    EXPECT_FALSE(m.refreshHz.get());
    EXPECT_FALSE(m.inputLatencyMs.get());
    EXPECT_TRUE(m.inputLatencyHistogram.get().samples.empty());
    EXPECT_FALSE(m.tilePerformance.get());
    EXPECT_TRUE(m.presentLockTelemetry().samples().empty());
    // Sender rate and transport figures do not come from present feedback, and `reset()` leaves
    // them alone.
    EXPECT_EQ(m.senderFPS.get(), 60);
    ASSERT_TRUE(m.transportDiagnostics.get());
    EXPECT_EQ(m.transportDiagnostics.get()->wireGbps, "10.00");

    // The first report after a reset publishes at once.
    m.applyPresentFeedback(glass(7), 1.2);
    // 1.2 is just 0.2 seconds after the last report before the reset, so `reset()` must also
    // forget when it last published.
    EXPECT_EQ(m.glassMs.get(), 7);
}

TEST(SessionLiveMetricsTest, TransportAndTileCountersPublishOnlyChanges) {
    SessionLiveMetrics m;
    Counter<std::optional<ConnectionDiagnostics::TransportDisplayValues>> transport(m.transportDiagnostics);
    Counter<std::optional<TilePerformanceCounters>> tiles(m.tilePerformance);
    // There was no value before either, so this is no change.
    m.updateTransportDiagnostics(std::nullopt);
    EXPECT_EQ(transport.count, 0);
    m.updateTransportDiagnostics(ConnectionDiagnostics::TransportInterval{1, 1000, 0, 0});
    // The comparison is on the display texts: 1000 and 2000 differ too little to show.
    m.updateTransportDiagnostics(ConnectionDiagnostics::TransportInterval{2, 2000, 0, 0});
    EXPECT_EQ(transport.count, 1) << "same texts";
    m.updateTransportDiagnostics(std::nullopt);
    EXPECT_EQ(transport.count, 2);

    // Counters without frames are ignored, even with tiles in them.
    m.updateTilePerformance(TilePerformanceCounters{.frames = 0, .tiles = 9});
    EXPECT_EQ(tiles.count, 0);
    m.updateTilePerformance(TilePerformanceCounters{.frames = 2, .tiles = 9});
    m.updateTilePerformance(TilePerformanceCounters{.frames = 2, .tiles = 9});
    EXPECT_EQ(tiles.count, 1);
}

TEST(SessionLiveMetricsTest, InputLatencyHistogramKeepsTheLast512) {
    SessionLiveMetrics m;
    for (int i = 0; i < 600; ++i) m.setInputLatency(double(i));
    const auto samples = m.inputLatencyHistogram.get().samples;
    ASSERT_EQ(samples.size(), 512u);
    // 600 values less the 512 kept leaves 88 dropped, 0 to 87, so the oldest left is 88.
    EXPECT_EQ(samples.front(), 88);
    EXPECT_EQ(m.inputLatencyMs.get(), 599);
}

// The arguments are cadence percent, shown frame rate and refresh rate. 98 and up is excellent, 90
// to 97 good, less is struggling. The frame rate must also reach 80 percent of the refresh rate:
// 48 of 60 passes, 47 gives no verdict at all. A missing cadence or a refresh rate of 0 gives none
// either.
TEST(SessionLiveMetricsTest, PictureQualityKey) {
    using K = std::optional<std::string_view>;
    EXPECT_EQ(SessionLiveMetrics::pictureQualityKey(98, 60, 60.0), K("sender.home.picture_excellent"));
    EXPECT_EQ(SessionLiveMetrics::pictureQualityKey(97, 60, 60.0), K("sender.home.picture_good"));
    EXPECT_EQ(SessionLiveMetrics::pictureQualityKey(90, 48, 60.0), K("sender.home.picture_good"));
    EXPECT_EQ(SessionLiveMetrics::pictureQualityKey(89, 60, 60.0), K("sender.home.picture_struggling"));
    EXPECT_EQ(SessionLiveMetrics::pictureQualityKey(98, 47, 60.0), K());
    EXPECT_EQ(SessionLiveMetrics::pictureQualityKey(98, 60, 0.0), K());
    EXPECT_EQ(SessionLiveMetrics::pictureQualityKey(std::nullopt, 60, 60.0), K());
}

TEST(SessionLiveMetricsTest, PresentLockFiguresRideAlong) {
    SessionLiveMetrics m;
    auto f = report(0);
    f.presentLockActive = true;
    f.presentLockFrames = 100;
    f.presentLockActiveFrames = 50;
    // Frames 0 keeps the report out of the frame rate window, yet its lock figures are still
    // recorded: 50 of 100 is 50 percent.
    m.applyPresentFeedback(f, 3);
    EXPECT_EQ(m.presentLockLogLine(3.5),
              "presentLockActive=yes presentLockActivePercent=50.000 phaseJitterStdDevMs=- arrivedNeverPresented=-");
}

}  // namespace
}  // namespace tarnwick
