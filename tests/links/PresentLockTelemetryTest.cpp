/*
 * Checks how present feedback is kept and summed up over a short sliding window. Reports are
 * recorded with made-up times, and `recentSummary` is asked for a moment of the test's choice, so
 * no clock is involved. A figure without valid input stays empty in the summary, which the log
 * line prints as a dash.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "protocol/PresentLockTelemetry.hpp"

namespace tarnwick {
namespace {

using ConnectionDiagnostics::PresentLockTelemetry;

// A plain report. The helpers below add just the figures their test is about, so the other summary
// fields stay empty.
MonitorPresentFeedback feedback() {
    MonitorPresentFeedback f;
    f.frames = 60;
    f.refresh = 16.667;
    return f;
}

MonitorPresentFeedback locked(uint64_t frames, uint64_t active) {
    auto f = feedback();
    f.presentLockFrames = frames;
    f.presentLockActiveFrames = active;
    return f;
}

MonitorPresentFeedback phase(uint64_t samples, double mean, double deviation) {
    auto f = feedback();
    f.phaseSamples = samples;
    f.phaseMeanMs = mean;
    f.phaseJitterStdDevMs = deviation;
    return f;
}

std::vector<double> times(const PresentLockTelemetry& t) {
    std::vector<double> out;
    for (const auto& s : t.samples()) out.push_back(s.at);
    return out;
}

TEST(PresentLockTelemetryTest, RecordKeepsTwoSecondsAndEightSamples) {
    PresentLockTelemetry t;
    t.record(feedback(), 10.0);
    t.record(feedback(), 11.0);
    t.record(feedback(), 12.5);
    // At 12.5 the sample of 10.0 is 2.5 seconds old and is dropped, while 11.0 is 1.5 seconds old
    // and stays.
    EXPECT_EQ(times(t), (std::vector<double>{11.0, 12.5}));
    t.record(feedback(), 12.4);
    t.record(feedback(), NAN);
    t.record(feedback(), INFINITY);
    EXPECT_EQ(times(t), (std::vector<double>{11.0, 12.5})) << "earlier or non-finite times are ignored";

    PresentLockTelemetry full;
    for (int i = 0; i < 9; ++i) full.record(feedback(), 20 + i * 0.1);
    ASSERT_EQ(full.samples().size(), 8u);
    // Nine samples from 20.0 to 20.8 span less than two seconds, so here the limit of eight pushes
    // out the oldest.
    EXPECT_DOUBLE_EQ(full.samples().front().at, 20.1);
}

TEST(PresentLockTelemetryTest, SummaryWindowLeavesOutOldAndFutureSamples) {
    PresentLockTelemetry t;
    auto first = locked(100, 0);
    first.presentLockActive = false;
    auto second = locked(100, 100);
    second.presentLockActive = true;
    t.record(first, 10.5);
    t.record(second, 12.0);
    // The window reaches back to 11.0, which leaves out 10.5. Asking must not discard that sample,
    // because the next query, for 11.9, needs it.
    auto at13 = t.recentSummary(13.0);
    EXPECT_EQ(at13.presentLockActive, true);
    EXPECT_EQ(at13.presentLockActivePercent, 100.0) << "only the sample of 12.0";
    auto at119 = t.recentSummary(11.9);
    EXPECT_EQ(at119.presentLockActive, false) << "the sample of 12.0 lies in the future";
    EXPECT_EQ(at119.presentLockActivePercent, 0.0);
    EXPECT_EQ(t.recentSummary(NAN), PresentLockTelemetry::Summary{});
    // Every sample is too old by then, which gives the same empty summary as a time that is not a
    // number.
    EXPECT_EQ(t.recentSummary(20), PresentLockTelemetry::Summary{});
}

TEST(PresentLockTelemetryTest, WorkedFigures) {
    PresentLockTelemetry t;
    t.record(locked(100, 100), 1.0);
    t.record(locked(100, 50), 1.1);
    t.record(locked(10, 20), 1.2);  // more active than counted: left out
    t.record(locked(0, 0), 1.3);    // nothing counted: left out
    auto summary = t.recentSummary(1.5);
    ASSERT_TRUE(summary.presentLockActivePercent);
    // Sums come before the division: (100 + 50) / (100 + 100) is 75 percent. Counting the 20 of 10
    // as well would give 170 / 210.
    EXPECT_DOUBLE_EQ(*summary.presentLockActivePercent, 75.0);
    EXPECT_FALSE(summary.phaseJitterStdDevMs);
    EXPECT_FALSE(summary.presentLockActive);

    PresentLockTelemetry jitter;
    // Two groups of equal weight with means 1 and 3: the common mean is 2, each lies 1 away, so
    // the variance and the deviation are both 1.
    jitter.record(phase(10, 1, 0), 5.0);
    jitter.record(phase(10, 3, 0), 5.1);
    jitter.record(phase(0, 100, 5), 5.2);    // no samples
    jitter.record(phase(10, NAN, 1), 5.3);   // mean not finite
    jitter.record(phase(10, 50, -1), 5.4);   // negative deviation
    auto j = jitter.recentSummary(5.5);
    ASSERT_TRUE(j.phaseJitterStdDevMs);
    EXPECT_DOUBLE_EQ(*j.phaseJitterStdDevMs, 1.0);

    PresentLockTelemetry spread;  // groups with their own spread: sqrt of the pooled variance
    spread.record(phase(2, 0, 1), 5.0);
    spread.record(phase(2, 2, 1), 5.1);
    // The common mean is 1. The variance within the groups is 1 and between them 1, together 2.
    EXPECT_DOUBLE_EQ(*spread.recentSummary(5.2).phaseJitterStdDevMs, std::sqrt(2.0));
}

TEST(PresentLockTelemetryTest, ArrivedNeverPresentedSumsAndOverflows) {
    PresentLockTelemetry t;
    auto a = feedback();
    a.arrivedNeverPresented = 2;
    auto b = feedback();
    b.arrivedNeverPresented = 3;
    t.record(a, 1);
    // Has no count, so it adds nothing and does not empty the sum: 2 + 3 = 5.
    t.record(feedback(), 1.1);
    t.record(b, 1.2);
    EXPECT_EQ(t.recentSummary(1.5).arrivedNeverPresented, 5u);

    auto huge = feedback();
    huge.arrivedNeverPresented = UINT64_MAX;
    t.record(huge, 1.3);
    // 5 + UINT64_MAX does not fit. The figure goes missing instead of wrapping round to 4.
    EXPECT_FALSE(t.recentSummary(1.5).arrivedNeverPresented);
}

TEST(PresentLockTelemetryTest, LogLine) {
    EXPECT_EQ(PresentLockTelemetry::logLine({}),
              "presentLockActive=- presentLockActivePercent=- phaseJitterStdDevMs=- arrivedNeverPresented=-");
    EXPECT_EQ(PresentLockTelemetry::logLine({true, 75.0, 1.0, 3}),
              "presentLockActive=yes presentLockActivePercent=75.000 phaseJitterStdDevMs=1.000 arrivedNeverPresented=3");
    // A known zero prints as 0 and not as a dash, and 99.99951 rounds up to 100.000 at three
    // decimals.
    EXPECT_EQ(PresentLockTelemetry::logLine({false, 99.99951, std::nullopt, 0}),
              "presentLockActive=no presentLockActivePercent=100.000 phaseJitterStdDevMs=- arrivedNeverPresented=0");
}

}  // namespace
}  // namespace tarnwick
