// The live adaptation's decisions: which observations count, when the step
// rises or falls, the limits of each step, what a feedback report gives, and
// the switch that turns it on.
#include "session/LiveAdapt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPresentFeedback.hpp"

namespace tarnwick {
namespace {

using Observation = HealthAdaptor::Observation;

// The fields follow in the order on-time percent, glass ms, refresh ms and queue depth. With the
// last three empty, the result of observe rests on the percentage alone.
Observation onTime(double percent) { return Observation{percent, {}, {}, {}}; }

// The rows fit one rule: the depth is capped at 8, halved once per step and kept at 1 or more,
// while the rate is halved from step 2 on. Depth 12 at step 1 becomes 8, then 4. At step 2, rate
// 59 gives 29, and rate 1 stays 1 instead of falling to 0. A rate of 0 or below gives 0, and step
// -1 behaves like step 0.
TEST(HealthAdaptorTest, StepLimitsOfEachStep) {
    struct Row {
        int step, depth, rate;
        std::pair<int, int> limits;
    };
    const Row rows[] = {
        {0, 12, 60, {8, 60}}, {1, 6, 60, {3, 60}}, {1, 1, 30, {1, 30}}, {2, 6, 60, {1, 30}},
        {2, 8, 59, {2, 29}},  {2, 3, 1, {1, 1}},   {3, 8, 0, {1, 0}},   {0, 0, -5, {1, 0}},
        {1, 12, 60, {4, 60}}, {4, 8, 60, {1, 30}}, {-1, 3, 60, {3, 60}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.step << ", " << r.depth << ", " << r.rate);
        EXPECT_EQ(HealthAdaptor::stepLimits(r.step, r.depth, r.rate), r.limits);
    }
}

// observe returns the new step when it changes and nullopt otherwise, so a nullopt here can mean
// too few samples, too soon after a change, or already at the top. The times are plain seconds
// passed in by the caller, which is why no clock is needed.
TEST(HealthAdaptorTest, StepRisesOnBadObservationsAtMostEveryFiveSeconds) {
    HealthAdaptor adaptor;
    EXPECT_EQ(adaptor.observe(onTime(50), 100), std::nullopt) << "the first counted observation never decides";
    EXPECT_EQ(adaptor.observe(onTime(50), 101), std::nullopt) << "nor the second";
    EXPECT_EQ(adaptor.observe(Observation{}, 102), std::nullopt);
    EXPECT_EQ(adaptor.samples, 2) << "an observation without on-time or glass figures is not counted";
    // NaN compares false with any threshold, so it has to be dropped before it is counted rather
    // than judged.
    EXPECT_EQ(adaptor.observe(onTime(std::nan("")), 102), std::nullopt);
    EXPECT_EQ(adaptor.samples, 2);
    // This is the third counted observation, since the two at 102 left samples at 2. It is the
    // first that may decide.
    EXPECT_EQ(adaptor.observe(onTime(85), 103), 1);
    EXPECT_EQ(adaptor.lastChangeAt, 103.0);
    EXPECT_EQ(adaptor.observe(onTime(85), 106), std::nullopt) << "3 s after the change";
    EXPECT_EQ(adaptor.observe(onTime(85), 109), 2) << "6 s after the change";
    EXPECT_EQ(adaptor.observe(onTime(85), 115), 3);
    EXPECT_EQ(adaptor.observe(onTime(10), 125), std::nullopt) << "3 is the highest step";
    EXPECT_EQ(adaptor.step, 3);
}

TEST(HealthAdaptorTest, StepFallsAfterFourGoodObservationsInARow) {
    HealthAdaptor adaptor;
    // The state is set by hand to skip the start: ten samples are past the first two that never
    // decide, and a last change at 100 puts 106 outside the five-second wait.
    adaptor.step = 2;
    adaptor.samples = 10;
    adaptor.lastChangeAt = 100;
    EXPECT_EQ(adaptor.observe(onTime(100), 106), std::nullopt);
    EXPECT_EQ(adaptor.observe(onTime(95), 107), std::nullopt) << "neither good nor bad: the good run restarts";
    EXPECT_EQ(adaptor.goodRun, 0);
    EXPECT_EQ(adaptor.step, 2);
    for (double t : {108.0, 109.0, 110.0}) EXPECT_EQ(adaptor.observe(onTime(99), t), std::nullopt);
    EXPECT_EQ(adaptor.observe(onTime(99), 111), 1) << "the fourth good observation in a row";
    // The change at 111 starts a new run, so these three and the one at 115 make four. At 115 only
    // 4 s have passed. At 116.5 it is 5.5 s, and one more good observation is enough because the
    // run was kept during the wait.
    for (double t : {112.0, 113.0, 114.0}) EXPECT_EQ(adaptor.observe(onTime(100), t), std::nullopt);
    EXPECT_EQ(adaptor.observe(onTime(100), 115), std::nullopt) << "four more, but within 5 s of the change";
    EXPECT_EQ(adaptor.observe(onTime(100), 116.5), 0);
}

TEST(HealthAdaptorTest, GlassAgainstTheRefreshPeriodAndTheQueueBaseline) {
    struct Row {
        const char* name;
        Observation observation;
        bool healthy, degraded;
    };
    // Glass time is judged as a multiple of the refresh period: 18.0 / 16.7 is about 1.08 and
    // good, 19.0 / 16.7 about 1.14 and neither, 26.0 / 16.7 about 1.56 and bad. Without a usable
    // period even 200 ms has nothing to be measured against, and the observation passes as
    // healthy.
    const Row rows[] = {
        {"18.0 ms at 16.7 ms is good", {{}, 18.0, 16.7, {}}, true, false},
        {"19.0 ms is neither", {{}, 19.0, 16.7, {}}, false, false},
        {"26.0 ms is bad", {{}, 26.0, 16.7, {}}, false, true},
        {"a 60 ms period is not judged", {{}, 200.0, 60.0, {}}, true, false},
        {"a 1 ms period is not judged", {{}, 200.0, 1.0, {}}, true, false},
        {"no period", {{}, 200.0, {}, {}}, true, false},
        {"on time 89.9 %", {89.9, {}, {}, {}}, false, true},
        {"on time 98 %", {98.0, {}, {}, {}}, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new adaptor for each row has no queue baseline or history that could affect the
        // verdict.
        HealthAdaptor adaptor;
        EXPECT_EQ(adaptor.isHealthy(r.observation), r.healthy);
        EXPECT_EQ(adaptor.isDegraded(r.observation), r.degraded);
    }

    HealthAdaptor adaptor;
    // Depths are judged against the baseline, here 2. One above it (3) is still accepted, two
    // above it (4) is degraded, and neither raises the baseline.
    const int64_t depths[] = {2, 2, 3, 4};
    const bool degraded[] = {false, false, false, true};
    for (size_t i = 0; i < 4; ++i) {
        const Observation o{100, {}, {}, depths[i]};
        adaptor.observe(o, 100 + double(i));
        EXPECT_EQ(adaptor.queueBaseline, 2);
        EXPECT_EQ(adaptor.isDegraded(o), degraded[i]) << "depth " << depths[i];
    }
    adaptor.observe(Observation{100, {}, {}, -1}, 110);
    EXPECT_EQ(adaptor.queueBaseline, 2) << "a negative depth leaves the baseline";

    // Depths at the ends of the range the receiver may report.
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    // Sums and differences at these ends do not fit in int64_t: max + 2 and min - max both
    // overflow, which is undefined behaviour for signed integers. The comparison has to give the
    // right answer without them.
    HealthAdaptor extremes;
    extremes.observe(Observation{100, {}, {}, max}, 100);
    EXPECT_FALSE(extremes.isDegraded(Observation{100, {}, {}, max}));
    EXPECT_FALSE(extremes.isDegraded(Observation{100, {}, {}, min}));
    // A lower depth pulls the baseline down from max to 0, so the same max that passed above now
    // counts as degraded.
    extremes.observe(Observation{100, {}, {}, 0}, 101);
    EXPECT_TRUE(extremes.isDegraded(Observation{100, {}, {}, max}));
}

TEST(HealthAdaptorTest, ObservationFromAReport) {
    struct Row {
        const char* name;
        MonitorPresentFeedback report;
        Observation expected;
    };
    auto report = [](int64_t frames, int64_t missed, double refresh, std::optional<double> glass,
                     std::optional<int64_t> depth) {
        MonitorPresentFeedback f;
        f.frames = frames;
        f.missed = missed;
        f.refresh = refresh;
        f.captureToGlassMs = glass;
        f.presentationQueueDepth = depth;
        return f;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // On-time is the share of frames not missed: 60 frames with 15 missed give 75 %. It takes 10
    // frames, as 9 leave it empty. Three negative misses in 10 frames would give 130 %, so they
    // count as 0. Glass that is negative or infinite and a refresh of 0 or less become empty, but
    // a depth of -1 passes through and is left for observe to ignore.
    const Row rows[] = {
        {"9 frames give no on-time figure", report(9, 0, 16.7, 12.0, 2), {{}, 12.0, 16.7, 2}},
        {"a negative miss count counts as none", report(10, -3, 16.7, {}, {}), {100.0, {}, 16.7, {}}},
        {"misses", report(60, 15, 16.7, {}, {}), {75.0, {}, 16.7, {}}},
        {"negative glass and no refresh", report(20, 0, 0, -1.0, {}), {100.0, {}, {}, {}}},
        {"infinite glass", report(20, 0, -4, inf, -1), {100.0, {}, {}, -1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Observation o = Observation::from(r.report);
        EXPECT_EQ(o.onTimePercent, r.expected.onTimePercent);
        EXPECT_EQ(o.captureToGlassMs, r.expected.captureToGlassMs);
        EXPECT_EQ(o.refreshMs, r.expected.refreshMs);
        EXPECT_EQ(o.queueDepth, r.expected.queueDepth);
    }
}

// The stored type matters as well as the value: neither the string "true" nor the number 1 is
// converted to a boolean.
TEST(HealthAdaptorTest, OnlyAStoredTrueTurnsItOn) {
    auto settings = UserDefaults::ephemeral();
    EXPECT_FALSE(HealthAdaptor::liveAdaptEnabled(*settings)) << "missing";
    settings->set(HealthAdaptor::kSettingKey, std::string("true"));
    EXPECT_FALSE(HealthAdaptor::liveAdaptEnabled(*settings)) << "a string";
    settings->set(HealthAdaptor::kSettingKey, int64_t{1});
    EXPECT_FALSE(HealthAdaptor::liveAdaptEnabled(*settings)) << "a number";
    settings->set(HealthAdaptor::kSettingKey, false);
    EXPECT_FALSE(HealthAdaptor::liveAdaptEnabled(*settings));
    settings->set(HealthAdaptor::kSettingKey, true);
    EXPECT_TRUE(HealthAdaptor::liveAdaptEnabled(*settings));
}

}  // namespace
}  // namespace tarnwick
