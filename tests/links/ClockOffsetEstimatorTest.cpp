/*
 * Drives ClockOffsetEstimator with made-up probe exchanges, so time comes from the arguments and
 * no socket or real clock takes part. An exchange enters through add(), which may refuse it, empty
 * the history or store a sample; estimate() then works on the stored samples by 2-second bucket.
 * The later tests cover the types beside it: a moving average, a report with its quality gate and
 * JSON form, and a sampler of tick intervals. Several tests read or set public fields, so they
 * depend on the layout of a sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "links/ClockOffsetEstimator.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;
constexpr uint64_t kWallBase = 1'700'000'000ULL * kS;

// One exchange at monotonic time `at`: a round trip of `rtt` on both clocks,
// the receiver standing `offset` ns ahead, its turnaround 0.
struct Exchange {
    uint64_t at;
    double offsetNs;
    uint64_t rtt = 200'000;
};

// With t2 used for t3 too, (t2 - t1 + t3 - t4) / 2 gives back offsetNs. For a 200'000 ns trip and
// 3 ms, t2 is t1 + 3'100'000, so the two differences are 3'100'000 and 2'900'000, and half their
// sum is 3'000'000.
bool feed(ClockOffsetEstimator& e, const Exchange& x) {
    uint64_t t1 = kWallBase + x.at;
    uint64_t t4 = t1 + x.rtt;
    uint64_t t2 = t1 + x.rtt / 2 + uint64_t(int64_t(x.offsetNs));  // integers: wall times exceed a double's precision
    return e.add(t1, t2, t2, t4, x.rtt, x.at + x.rtt);
}

TEST(ClockOffsetEstimatorTest, FiveSamplesMakeAnEstimateAndOldOnesLeave) {
    ClockOffsetEstimator e;
    // These four lie between 100 s and 100.999 s, so only their number holds the estimate back;
    // the fifth, at 101.332 s, supplies it.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(feed(e, {100 * kS + uint64_t(i) * 333 * kMs, 3e6}));
    EXPECT_FALSE(e.estimate(102 * kS));
    ASSERT_TRUE(feed(e, {100 * kS + 4 * 333 * kMs, 3e6}));
    auto estimate = e.estimate(102 * kS);
    ASSERT_TRUE(estimate);
    EXPECT_NEAR(estimate->offsetMs, 3.0, 1e-6);
    EXPECT_EQ(estimate->samples, 5);
    EXPECT_NEAR(estimate->rttMs, 0.2, 1e-9);
    // 61 s later the window is empty; the next accepted exchange prunes the history.
    EXPECT_FALSE(e.estimate(163 * kS));
    ASSERT_TRUE(feed(e, {163 * kS, 3e6}));
    EXPECT_EQ(e.samples.size(), 1u);
}

TEST(ClockOffsetEstimatorTest, RefusesBadExchanges) {
    ClockOffsetEstimator e;
    ASSERT_TRUE(feed(e, {10 * kS, 3e6}));
    auto before = e.samples;
    uint64_t t1 = kWallBase + 20 * kS;
    // In the negative round trip row, (t4 - t1) - (t3 - t2) is 1000 - 5000 = -4000 ns. In the last
    // row half the trip is 500 ns but now is 100, so the sample time would fall below zero, which
    // unsigned arithmetic turns into a huge value.
    struct Case {
        const char* what;
        uint64_t t1, t2, t3, t4, elapsed, now;
    } cases[] = {
        {"t3 before t2", t1, t1 + 500, t1 + 400, t1 + 1000, 1000, 20 * kS},
        {"zero t2", t1, 0, t1, t1 + 1000, 1000, 20 * kS},
        {"negative as signed", uint64_t(-5), t1, t1, t1 + 1000, 1000, 20 * kS},
        {"zero elapsed", t1, t1, t1, t1 + 1000, 0, 20 * kS},
        {"negative round trip", t1, t1, t1 + 5000, t1 + 1000, 1000, 20 * kS},
        {"now before half the trip", t1, t1, t1, t1 + 1000, 1000, 100},
    };
    for (const auto& c : cases) EXPECT_FALSE(e.add(c.t1, c.t2, c.t3, c.t4, c.elapsed, c.now)) << c.what;
    EXPECT_EQ(e.samples, before);
}

TEST(ClockOffsetEstimatorTest, SteppedWallClockEmptiesTheHistory) {
    ClockOffsetEstimator e;
    ASSERT_TRUE(feed(e, {10 * kS, 3e6}));
    uint64_t t1 = kWallBase + 11 * kS;
    // Wall round trip 0.9 ms longer than the monotonic one: taken.
    EXPECT_TRUE(e.add(t1, t1 + 100, t1 + 100, t1 + 1'000'000, 100'000, 11 * kS));
    // 1.2 ms: the clock stepped; history emptied, exchange not taken.
    uint64_t t1b = kWallBase + 12 * kS;
    EXPECT_FALSE(e.add(t1b, t1b + 100, t1b + 100, t1b + 1'300'000, 100'000, 12 * kS));
    // Unlike the refusals in the test above, a clock step takes the samples and both latest-probe
    // marks with it, so nothing measured against the old wall time remains.
    EXPECT_TRUE(e.samples.empty());
    EXPECT_EQ(e.latestProbeT1, 0u);
    EXPECT_EQ(e.latestProbeTimeNs, 0u);
}

TEST(ClockOffsetEstimatorTest, OutOfOrderExchangesAreCounted) {
    ClockOffsetEstimator e;
    ASSERT_TRUE(feed(e, {10 * kS, 3e6}));
    // Older in both t1 and sample time.
    EXPECT_FALSE(feed(e, {9 * kS, 3e6}));
    EXPECT_EQ(e.rejectedOutOfOrder, 1);
    // Older t1, newer sample time: accepted.
    uint64_t t1 = kWallBase + 5 * kS;
    // The sample time is 11 s less half of the 200 ns trip, later than the stored 10.0001 s; an
    // older t1 alone does not make an exchange out of order.
    EXPECT_TRUE(e.add(t1, t1 + 100, t1 + 100, t1 + 200, 200, 11 * kS));
}

TEST(ClockOffsetEstimatorTest, OffsetJumpRestartsOnlyForShortRoundTrips) {
    for (auto [rtt, restarts] : {std::pair<uint64_t, bool>{5 * kMs, true}, std::pair<uint64_t, bool>{12 * kMs, false}}) {
        ClockOffsetEstimator e;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(feed(e, {100 * kS + uint64_t(i) * 2 * kS, 3e6}));
        // 60 ms is 57 ms away from the earlier samples. With a 5 ms trip the jump is believed and
        // this sample starts a new history; with 12 ms it merely joins the other five. It counts
        // as accepted either way.
        ASSERT_TRUE(feed(e, {112 * kS, 60e6, rtt}));
        if (restarts) {
            ASSERT_EQ(e.samples.size(), 1u);
            EXPECT_NEAR(e.samples[0].offsetNs, 60e6, 1);
        } else {
            EXPECT_EQ(e.samples.size(), 6u);
        }
    }
}

TEST(ClockOffsetEstimatorTest, BucketsKeepTheirLeastRoundTrip) {
    ClockOffsetEstimator e;
    // Ten samples in one 2-second bucket; the 50 us one carries offset 7 ms.
    for (int i = 0; i < 10; ++i) {
        uint64_t rtt = i == 6 ? 50'000 : 400'000 + uint64_t(i) * 1000;
        ASSERT_TRUE(feed(e, {100 * kS + uint64_t(i) * 100 * kMs, i == 6 ? 7e6 : 3e6, rtt}));
    }
    auto estimate = e.estimate(101 * kS + 500 * kMs);
    ASSERT_TRUE(estimate);
    // The count covers all ten samples in the window, not just the one that stands for the bucket.
    // With a single representative nothing can deviate, hence a spread of exactly 0.
    EXPECT_EQ(estimate->samples, 10);
    EXPECT_NEAR(estimate->offsetMs, 7.0, 1e-6);
    EXPECT_NEAR(estimate->rttMs, 0.05, 1e-9);
    EXPECT_EQ(estimate->spreadMs, 0);
}

TEST(ClockOffsetEstimatorTest, RoundTripFilterNeedsMoreThanFourBuckets) {
    // Buckets 0..n-1, 2 s apart; the last one has a huge round trip and an
    // offset of 9 ms (still within 50 ms, so no jump).
    for (auto [buckets, filtered] : {std::pair{4, false}, std::pair{5, true}}) {
        ClockOffsetEstimator e;
        for (int b = 0; b < buckets; ++b) {
            bool outlier = b == buckets - 1;
            uint64_t rtt = outlier ? 20 * kMs : 100'000 + uint64_t(b) * 10'000;
            // Four buckets with one sample each would fall short of five and give no estimate at
            // all. The extra sample shares bucket 0, its offset and its round trip, so it changes
            // only the count.
            int count = buckets == 4 && b == 0 ? 2 : 1;  // at least 5 samples in the window
            for (int k = 0; k < count; ++k) {
                ASSERT_TRUE(feed(e, {200 * kS + uint64_t(b) * 2 * kS + uint64_t(k) * 10 * kMs, outlier ? 9e6 : 3e6, rtt}));
            }
        }
        auto estimate = e.estimate(200 * kS + uint64_t(buckets) * 2 * kS);
        ASSERT_TRUE(estimate);
        // With five buckets the 20 ms trip is dropped and the rest agree on 3 ms; with four it
        // stays, and its 9 ms shows up as spread.
        if (filtered) {
            EXPECT_NEAR(estimate->offsetMs, 3.0, 1e-6);
            EXPECT_LT(estimate->rttMs, 1.0);
        } else {
            EXPECT_GT(estimate->spreadMs, 1.0);
        }
    }
}

TEST(ClockOffsetEstimatorTest, LinearDriftAndSameTimeSamples) {
    ClockOffsetEstimator e;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(feed(e, {300 * kS + uint64_t(i) * 2 * kS, 3e6 + 1000.0 * i * 2}));
    // Asks at the last sample's own time, 318 s plus half the default trip, where the offset is
    // 3'000'000 + 18'000 ns. The growth of 2000 ns per 2 s is 1 ppm. The spread is 0 because it is
    // taken around the fitted line, not between raw offsets.
    auto estimate = e.estimate(300 * kS + 18 * kS + 100'000);
    ASSERT_TRUE(estimate);
    EXPECT_NEAR(estimate->driftPpm, 1.0, 1e-6);
    EXPECT_NEAR(estimate->spreadMs, 0, 1e-9);
    EXPECT_NEAR(estimate->offsetMs, 3.018, 1e-6);

    ClockOffsetEstimator same;
    // Set directly as offset, round trip, sample time. All share one instant, so a slope would
    // divide by zero; the drift has to come out as 0 instead.
    same.samples = {{1e6, 1000, 50 * kS}, {2e6, 1000, 50 * kS}, {3e6, 1000, 50 * kS}, {4e6, 1000, 50 * kS}, {5e6, 1000, 50 * kS}};
    auto flat = same.estimate(51 * kS);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->driftPpm, 0);
    EXPECT_NEAR(flat->offsetMs, 5.0, 1e-9);  // one bucket: the later of equal round trips wins
}

TEST(ClockOffsetEstimatorTest, MovingAverageRefusesOutliersUntilTheLevelMoves) {
    ClockOffsetMovingAverage average;
    EXPECT_TRUE(average.add(3.0));
    EXPECT_TRUE(average.add(7.9));  // within 5 ms of the mean
    // The mean is now (3.0 + 7.9) / 2 = 5.45, which puts 11.0 at 5.55 ms away, just outside the
    // limit.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(average.add(11.0)) << i;
    EXPECT_TRUE(average.add(11.0));
    EXPECT_EQ(average.samples, std::vector<double>{11.0});
    EXPECT_EQ(average.rejected, 10);  // the tenth refusal counts, then moves the level
    // NaN makes every ordered comparison false, so a plain "further than 5 ms" check would let it
    // in and spoil the mean.
    EXPECT_FALSE(average.add(std::nan("")));
    EXPECT_EQ(average.rejected, 11);
    EXPECT_EQ(average.mean(), 11.0);
    for (int i = 0; i < 40; ++i) average.add(9.0);
    EXPECT_EQ(average.samples.size(), 30u);
}

TEST(ClockOffsetEstimatorTest, ReportQualityGate) {
    ClockOffsetReport good{1, 3.0, 2.0, 0.5, 5, 2999.9, std::nullopt};
    EXPECT_TRUE(good.isUsable());
    // Changes one field of a copy, so a refusal can only come from that field; the good report
    // already sits close to several limits.
    auto with = [&](auto change) {
        ClockOffsetReport r = good;
        change(r);
        return r.isUsable();
    };
    EXPECT_FALSE(with([](auto& r) { r.rttMs = 2.01; }));
    EXPECT_FALSE(with([](auto& r) { r.spreadMs = 1.5; }));
    EXPECT_FALSE(with([](auto& r) { r.samples = 4; }));
    EXPECT_FALSE(with([](auto& r) { r.samples = 301; }));
    EXPECT_FALSE(with([](auto& r) { r.ageMs = 3000; }));
    EXPECT_FALSE(with([](auto& r) { r.version = 2; }));
    EXPECT_FALSE(with([](auto& r) { r.offsetMs = 86'400'001; }));
    EXPECT_TRUE(with([](auto& r) { r.rttMs = -0.0; }));
}

TEST(ClockOffsetEstimatorTest, ReportJsonLeavesOutAbsentDrift) {
    ClockOffsetReport report{1, 3.25, 0.5, 0.25, 12, 0, std::nullopt};
    std::string text = stringOf(report.toJson());
    EXPECT_EQ(text.find("driftPpm"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(ClockOffsetReport::fromJson(report.toJson()), report);
    report.driftPpm = 1.5;
    EXPECT_EQ(ClockOffsetReport::fromJson(report.toJson()), report);
    EXPECT_THROW(ClockOffsetReport::fromJson(bytesOf(R"({"version":1,"offsetMs":1.0,"rttMs":1.0,"spreadMs":0.1,"samples":5})")), JsonError);
}

TEST(MachDeltaSamplerTest, NominalJitterAndRebase) {
    MachDeltaSampler sampler;
    EXPECT_FALSE(sampler.record(0));
    auto first = sampler.record(16'700'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (MachDeltaSampler::Interval{16'700'000, 0, false}));
    auto second = sampler.record(33'400'000);
    EXPECT_EQ(*second, (MachDeltaSampler::Interval{16'700'000, 0, false}));
    EXPECT_EQ(sampler.nominalDeltaNs, 16'700'000u);
    auto jitter = sampler.record(33'400'000 + 18'000'000);
    EXPECT_EQ(*jitter, (MachDeltaSampler::Interval{18'000'000, 1'300'000, false}));
    // The new interval weighs a quarter: (18'000'000 + 50'100'000) / 4 = 17'025'000.
    EXPECT_EQ(sampler.nominalDeltaNs, (18'000'000u + 3 * 16'700'000u) / 4);
    uint64_t last = *sampler.lastTick;
    // 25 ms is 7.975 ms off the nominal, too far to count as jitter: the nominal moves there at
    // once, the jitter reads 0 and the flag is set.
    auto rebased = sampler.record(last + 25'000'000);
    EXPECT_EQ(*rebased, (MachDeltaSampler::Interval{25'000'000, 0, true}));
    EXPECT_EQ(sampler.nominalDeltaNs, 25'000'000u);
    EXPECT_FALSE(sampler.record(last));  // backwards: a new start
    EXPECT_FALSE(sampler.record(last));  // zero interval
    // Counts the four intervals returned above; the first tick, the backwards one and the repeated
    // one add nothing.
    EXPECT_EQ(sampler.sampleCount, 4);
}

}  // namespace
}  // namespace tarnwick
