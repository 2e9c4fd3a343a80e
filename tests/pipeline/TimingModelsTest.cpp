// The stream-timing models: the format policy's wire-rate saturation, the clock
// regime and its phase lock, the bandwidth adaptation and the latency collector.
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/BandwidthAdaptation.hpp"
#include "pipeline/ClockRegimeModel.hpp"
#include "pipeline/LatencyCollector.hpp"
#include "platform/Clock.hpp"
#include "tiles/EncoderNeighbours.hpp"

using namespace tarnwick;

namespace {

FormatPolicy superspeedPolicy() {
    FormatPolicy policy;
    policy.isEnabled = true;
    policy.isUSBSuperspeed = true;
    return policy;
}

constexpr uint64_t ms = 1'000'000;

}  // namespace

TEST(FormatPolicyTest, SaturatesAboveTheUpperMarkAndClearsOnlyBelowTheLowerOne) {
    auto policy = superspeedPolicy();
    // 200 MB within half a second: 3.2e9 bit/s.
    for (int i = 0; i < 100; ++i) policy.recordWireBytes(2'000'000, uint64_t(1000 + i * 4) * ms);
    // The rate is the bits inside the half-second window over its length. The records run from
    // 1000 to 1396 ms, so all 100 count: 100 x 2 MB x 8 = 1.6e9 bits in 0.5 s.
    EXPECT_DOUBLE_EQ(policy.currentWireBitsPerSecond(), 3.2e9);
    EXPECT_TRUE(policy.isSaturated);
    // Between the marks the flag stays as it is.
    policy.simulatedBitsPerSecond = 2.6e9;
    // The simulated rate stands in for the measured one. A raised flag holds at 2.6e9 and drops at
    // 2.39e9; the gap keeps a rate hovering near one mark from toggling it.
    policy.advance(1400 * ms);
    EXPECT_TRUE(policy.isSaturated);
    policy.simulatedBitsPerSecond = 2.39e9;
    policy.advance(1401 * ms);
    EXPECT_FALSE(policy.isSaturated);
    policy.simulatedBitsPerSecond.reset();
    // Only the samples of the last half second count.
    policy.advance(1895 * ms);  // keeps only the sample sent at 1396 ms
    // At 1895 ms the window reaches back to 1395 ms, so the sample from 1392 ms is gone and one
    // record remains: 2 MB x 8 / 0.5 s = 3.2e7 bit/s.
    EXPECT_DOUBLE_EQ(policy.currentWireBitsPerSecond(), 2'000'000 * 8.0 * 2.0);
}

TEST(FormatPolicyTest, EdgeCases) {
    FormatPolicy off;
    off.isEnabled = true;  // not a SuperSpeed link
    off.recordWireBytes(400'000'000, 1000 * ms);
    EXPECT_TRUE(off.wireByteSamples.empty());
    EXPECT_FALSE(off.isSaturated);

    auto policy = superspeedPolicy();
    policy.recordWireBytes(0, 1000 * ms);
    policy.recordWireBytes(-5, 1001 * ms);
    EXPECT_TRUE(policy.wireByteSamples.empty());
    EXPECT_EQ(policy.lastMeasurementNs, std::optional<uint64_t>(1000 * ms));  // the negative count changed nothing

    // A late record is judged at the latest time: kept only inside the window.
    policy.recordWireBytes(10, 2000 * ms);
    // The latest time stays at 2000 ms, so the window starts at 1500 ms. Samples stand in order of
    // arrival, not of time, which puts the one from 1600 ms at the back.
    policy.recordWireBytes(20, 1600 * ms);
    policy.recordWireBytes(30, 1400 * ms);
    ASSERT_EQ(policy.wireByteSamples.size(), 2u);
    EXPECT_EQ(policy.wireByteSamples.back().bytes, 20);

    // Advancing to an earlier time empties the window and clears the flag.
    policy.recordWireBytes(200'000'000, 2001 * ms);
    EXPECT_TRUE(policy.isSaturated);
    // The held samples date from 1600, 2000 and 2001 ms, all later than 1500 ms. Without them the
    // measured rate is 0, which is below the lower mark.
    policy.advance(1500 * ms);
    EXPECT_TRUE(policy.wireByteSamples.empty());
    EXPECT_FALSE(policy.isSaturated);

    policy.simulatedBitsPerSecond = 3e9;
    policy.recordWireBytes(1, 1501 * ms);
    EXPECT_TRUE(policy.isSaturated);
    policy.reset();
    EXPECT_FALSE(policy.isSaturated);
    EXPECT_FALSE(policy.simulatedBitsPerSecond);
    EXPECT_FALSE(policy.lastMeasurementNs);
}

TEST(ClockRegimeTest, SlipStepsDecideTheVerdict) {
    struct Case {
        int slips;
        TarnClockRegime::Verdict verdict;
    };
    for (const Case c : {Case{3, TarnClockRegime::Verdict::jumpy}, Case{2, TarnClockRegime::Verdict::steady},
                         Case{20, TarnClockRegime::Verdict::slipping}, Case{0, TarnClockRegime::Verdict::steady}}) {
        TarnClockRegime::Regime regime;
        double t = 1000;
        for (int i = 0; i < 1000; ++i) {
            // The time is observed before it steps, so 1000 frames give 999 intervals and the
            // short ones come first. Three 12.5 ms steps are already jumpy; two still pass as
            // steady.
            regime.observe(t);
            t += i < c.slips ? 12.5 : 50.0 / 3.0;
        }
        EXPECT_EQ(regime.frames, 1000);
        EXPECT_EQ(regime.steps125, c.slips);
        EXPECT_EQ(regime.verdict(), c.verdict) << c.slips << " slips";
    }
}

TEST(ClockRegimeTest, IntervalsDriftAndSummary) {
    // Intervals are judged against the 60 Hz period of 16.667 ms. 33.3 ms is nearly two periods
    // and adds its remainder of -0.033 ms to the drift; the 20 and 29.2 ms intervals are off the
    // grid and leave the drift alone.
    TarnClockRegime::Regime regime;
    regime.observe(0);
    regime.observe(33.3);  // two frames: on the grid
    regime.observe(53.3);  // 20 ms: odd
    regime.observe(53.3);  // repeated: counts only the frame
    regime.observe(82.466666666666669);  // 29.2 ms
    EXPECT_EQ(regime.frames, 5);
    EXPECT_EQ(regime.odd, 1);
    EXPECT_EQ(regime.steps292, 1);
    EXPECT_NEAR(regime.phaseDriftMs, 33.3 - 2 * 16.666666666666668, 1e-9);
    EXPECT_EQ(regime.verdict(), TarnClockRegime::Verdict::unknown);  // fewer than 30 frames

    // On-grid intervals 0.01 ms long: the drift passes 4 ms after about 400 frames.
    TarnClockRegime::Regime drifting;
    double t = 0;
    for (int i = 0; i < 500; ++i, t += 16.676666666666668) drifting.observe(t);
    EXPECT_EQ(drifting.verdict(), TarnClockRegime::Verdict::slipping);

    TarnClockRegime::Regime steady;
    for (int i = 0; i < 600; ++i) steady.observe(i * (50.0 / 3.0));
    EXPECT_EQ(steady.summary(), "steady: 600 frames, 12.5 ms steps 0, 29.2 ms steps 0, odd 0, phases 600/0/0/0");
}

TEST(ClockRegimeTest, PhaseLockMovesTheOffsetByAtMost200MicrosecondsAStep) {
    TarnClockRegime::PhaseLock lock;
    EXPECT_EQ(lock.correct(NAN), 0);
    EXPECT_FALSE(lock.lastDisplayMs);
    EXPECT_EQ(lock.correct(0), 0);
    double t = 0;
    for (int i = 0; i < 200; ++i) {
        t += i % 3 == 0 ? 29.0 : 5.0;  // far off the grid, both ways
        const double before = lock.offsetMicroseconds;
        const double c = lock.correct(t);
        EXPECT_LE(std::fabs(c), 200.0);
        // The return value is the step just applied, while offsetMicroseconds is the running
        // total. The integral has its own bound, so a lasting error cannot wind it up without end.
        EXPECT_DOUBLE_EQ(lock.offsetMicroseconds - before, c);
        EXPECT_LE(std::fabs(lock.integralMicroseconds), 16000.0);
    }
}

TEST(BandwidthAdaptationTest, FullQueueLowersTheTargetAndKeepingUpRaisesIt) {
    BandwidthAdaptationPolicy policy(100e6);
    // The sample holds throughput, queue depth and capacity. A full queue sets the target to 0.85
    // x 50e6 = 42.5e6, and 0.425 of the ceiling is the reduced rung.
    auto [rung, target] = policy.update({50e6, 4, 4});
    EXPECT_DOUBLE_EQ(target, 42.5e6);
    EXPECT_EQ(rung, BandwidthQualityRung::reduced);

    BandwidthAdaptationPolicy floor(100e6);
    // 0.85 x 10e6 would be 8.5e6, but the target stops at a fifth of the ceiling.
    auto [floorRung, floorTarget] = floor.update({10e6, 2, 2});
    EXPECT_DOUBLE_EQ(floorTarget, 20e6);
    EXPECT_EQ(floorRung, BandwidthQualityRung::minimal);

    // Twenty keeping-up ticks: four rises of 10 %, never above the ceiling.
    for (int i = 0; i < 20; ++i) policy.update({60e6, 0, 4});
    // One rise takes five keeping-up ticks, so the target is now about 62.2e6. Five more rises
    // reach the ceiling, well within the next 200 ticks.
    EXPECT_NEAR(policy.targetBitsPerSecond, 42.5e6 * 1.1 * 1.1 * 1.1 * 1.1, 1);
    for (int i = 0; i < 200; ++i) policy.update({60e6, 0, 4});
    EXPECT_DOUBLE_EQ(policy.targetBitsPerSecond, 100e6);
    EXPECT_EQ(policy.rung, BandwidthQualityRung::full);

    // A bad throughput resets the count; a capacity of 0 is never full.
    policy.keepingUpIntervals = 3;
    // The queue is full at 9 of 9, yet a throughput of 0 offers nothing to scale from, so the
    // target stays at 100e6.
    policy.update({0, 9, 9});
    EXPECT_EQ(policy.keepingUpIntervals, 0);
    policy.update({1e6, 5, 0});
    EXPECT_EQ(policy.keepingUpIntervals, 1);
    EXPECT_DOUBLE_EQ(policy.targetBitsPerSecond, 100e6);
}

// Each boundary has separate thresholds for going up and down, so a ratio near it does not flip
// the rung on every tick: reduced becomes full at 0.75, but full still holds at 0.7 and only gives
// way by 0.69.
TEST(BandwidthAdaptationTest, RungThresholdsHaveGaps) {
    using R = BandwidthQualityRung;
    struct Case {
        R previous;
        double ratio;
        R expected;
    };
    for (const Case c : {Case{R::minimal, 0.34, R::minimal}, Case{R::minimal, 0.35, R::reduced},
                         Case{R::reduced, 0.74, R::reduced}, Case{R::reduced, 0.75, R::full},
                         Case{R::reduced, 0.29, R::minimal}, Case{R::full, 0.7, R::full}, Case{R::full, 0.69, R::reduced},
                         Case{R::full, 0.29, R::minimal}}) {
        EXPECT_EQ(BandwidthAdaptationPolicy::rungFor(c.previous, c.ratio * 100, 100), c.expected)
            << toString(c.previous) << " at " << c.ratio;
    }
    EXPECT_EQ(BandwidthAdaptationPolicy::rungFor(R::reduced, NAN, 100), R::reduced);
    EXPECT_EQ(BandwidthAdaptationPolicy::rungFor(R::reduced, 10, 0), R::reduced);
}

TEST(BandwidthAdaptationTest, MonitorTicksOnItsClockAndAppliesEachQualityOnce) {
    ManualClock clock;
    BandwidthLinkSample sample{50e6, 4, 4};
    std::vector<BandwidthQuality> applied;
    auto monitor = std::make_shared<BandwidthAdaptationMonitor>(
        100e6, [&] { return sample; }, [&](const BandwidthQuality& q) { applied.push_back(q); }, clock.clock());
    monitor->start();
    // Advancing by 0 runs the first tick, which start has made due at once.
    clock.advance(0);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (BandwidthQuality{BandwidthQualityRung::reduced, 42.5e6}));
    sample = {45e6, 4, 4};  // 45 >= 0.95 x 42.5: nothing changes
    clock.advance(1.0);
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(monitor->changeCount(), 1);
    monitor->stop();
    sample = {1e6, 4, 4};
    clock.advance(1.0);
    EXPECT_EQ(applied.size(), 1u);
}

TEST(LatencyCollectorTest, SummaryOfFourSamples) {
    LatencyCollector collector;
    EXPECT_EQ(LatencyCollector::summary(collector.percentiles()), "frames=0");
    for (double v : {10.0, 20.0, 30.0, 40.0}) collector.record(v);
    const auto s = collector.percentiles();
    // p50 is the mean of the two middle samples, (20 + 30) / 2, whereas p95 and p99 land on the
    // largest one.
    EXPECT_EQ(LatencyCollector::summary(s), "frames=4 p50=25.0ms p95=40.0ms p99=40.0ms max=40.0ms over(16.7ms)=3");
    EXPECT_DOUBLE_EQ(s.mean, 25);
    EXPECT_DOUBLE_EQ(s.minimum, 10);
}

TEST(LatencyCollectorTest, RingKeepsTheLast240AndIgnoresBadValues) {
    LatencyCollector collector;
    for (int i = 0; i < 300; ++i) collector.record(i);
    const auto samples = collector.orderedSamples();
    ASSERT_EQ(samples.size(), 240u);
    EXPECT_EQ(samples.front(), 60);
    EXPECT_EQ(samples.back(), 299);
    collector.record(-1);
    collector.record(INFINITY);
    collector.record(NAN);
    EXPECT_EQ(collector.latestMilliseconds(), std::optional<double>(299));
    collector.record(0);
    EXPECT_EQ(collector.latestMilliseconds(), std::optional<double>(0));

    LatencyCollector exact;
    exact.record(16.666666666666668);
    EXPECT_EQ(exact.percentiles().overBudget, 0);
}
