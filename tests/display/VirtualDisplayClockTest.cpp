/*
 * Feeds made-up tick times, in milliseconds, to the code that decides whether a virtual display's
 * clock follows the panel's. Ticks become intervals, the intervals are compared with the panel's
 * measured period or the nominal one, and the verdict goes to a policy that chooses when to
 * relock. The later tests cover the running monitors, which take one tick or frame at a time, and
 * the stored switch for the guard. Most expected values can be worked out from the 60 Hz refresh
 * of 16.6667 ms and its quarter, about 4.1667 ms.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "display/VDClockMonitor.hpp"
#include "display/VirtualDisplayClock.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;
using namespace tarnwick::VirtualDisplayClock;

namespace {
// `count` ticks `period` ms apart from `start`.
std::vector<double> ticksEvery(double period, int count, double start = 1000) {
    std::vector<double> t;
    for (int i = 0; i < count; ++i) t.push_back(start + period * i);
    return t;
}
}  // namespace

TEST(VirtualDisplayClock, TooFewIntervalsIsUnknownWithTheCount) {
    // 60 ticks make 59 intervals.
    EXPECT_EQ(diagnose(ticksEvery(16.6667, 60), ticksEvery(16.6667, 200), 60),
              Verdict(Unknown{"59 virtual-display ticks"}));
    // No ticks at all count as 0 intervals, not as -1.
    EXPECT_EQ(diagnose({}, {}, 60), Verdict(Unknown{"0 virtual-display ticks"}));
}

TEST(VirtualDisplayClock, JudgedAgainstTheMeasuredPanelPeriod) {
    // The panel measures 16.6650 ms; the virtual display 16.6667: 0.0017 ms off → free-running.
    const auto v = diagnose(ticksEvery(16.6667, 300), ticksEvery(16.6650, 300), 60);
    ASSERT_TRUE(std::holds_alternative<FreeRunning>(v));
    const auto& f = std::get<FreeRunning>(v);
    EXPECT_NEAR(f.expected, 16.6650, 1e-9);
    EXPECT_NEAR(f.median, 16.6667, 1e-9);
    // No single interval is far enough off to count, so the verdict rests on the difference of the
    // medians alone.
    EXPECT_EQ(f.offShare, 0);
    // Same period as the panel: locked.
    EXPECT_EQ(diagnose(ticksEvery(16.6650, 300), ticksEvery(16.6650, 300), 60), Verdict(Locked{}));
}

TEST(VirtualDisplayClock, ExpectedIntervalFollowsYardstickMultiplesAndIgnoresIrregularOnes) {
    const auto v60 = intervals(ticksEvery(16.6667, 100));
    // A 120 Hz panel: twice its median.
    EXPECT_NEAR(expectedInterval(v60, intervals(ticksEvery(8.3330, 100)), 60), 2 * 8.3330, 1e-9);
    // A 100 Hz panel is not a yardstick period: nominal.
    EXPECT_NEAR(expectedInterval(v60, intervals(ticksEvery(10.0, 100)), 60), 1000.0 / 60, 1e-12);
    // Fewer than 60 yardstick intervals: nominal.
    EXPECT_NEAR(expectedInterval(v60, intervals(ticksEvery(16.6650, 60)), 60), 1000.0 / 60, 1e-12);
    EXPECT_FALSE(isRegularYardstick({}));
}

// The input is sorted first: 0.5, 10, 10, 20, 30, 200, 201.5. The gap of 0 between the equal ticks
// and the gap of 170 are dropped, which leaves 9.5, 10, 10 and 1.5.
TEST(VirtualDisplayClock, IntervalsDropDuplicatesAndGaps) {
    EXPECT_EQ(intervals({30, 10, 10, 20, 200, 201.5, 0.5}), (std::vector<double>{9.5, 10, 10, 1.5}));
    EXPECT_EQ(median({3, 1, 2, 4}), 3);  // upper median
    // NaN compares false with everything, so a caller has to test for it before comparing a
    // median.
    EXPECT_TRUE(std::isnan(median({})));
}

TEST(VirtualDisplayClock, SlipsAreQuarterRefreshEarlyOrLate) {
    std::vector<double> t{0};
    // In quarters of a refresh these are 4, 3, 8, 7 and 4. Multiples of 4 are whole refreshes,
    // even when one was skipped, so 12.5 and 29.17 are the two slips.
    for (double d : {16.67, 12.5, 33.33, 29.17, 16.67}) t.push_back(t.back() + d);
    EXPECT_EQ(slipIntervals(t, {}, 60), 2);
    // A single tick has no interval to judge, which is kept apart from a count of 0 slips.
    EXPECT_EQ(slipIntervals({5}, {}, 60), std::nullopt);
}

TEST(VirtualDisplayClock, MeasureGivesErrorAndJitter) {
    // The gap is two whole refreshes, so it counts as one skipped tick on a good clock and not as
    // an error of 100 percent.
    const auto m = measure({0, 33.3333}, 60);
    EXPECT_FALSE(m.invalid);
    EXPECT_EQ(m.tickCount, 2);
    EXPECT_NEAR(m.clockErrorPPM, 0, 20);
    EXPECT_NEAR(m.jitterMs, 0, 1e-9);
    EXPECT_NEAR(m.spanSeconds, 0.0333333, 1e-7);
    // A rate of 0, a single tick, a span of 0 and a NaN time would each leave nothing valid to
    // divide by or compare.
    for (const auto& bad : {measure({1, 2}, 0), measure({5}, 60), measure({5, 5}, 60), measure({NAN, 3}, 60)})
        EXPECT_TRUE(bad.invalid);
    // A clock 1000 ppm slow.
    EXPECT_NEAR(measure(ticksEvery(1000.0 / 60 * 1.001, 100), 60).clockErrorPPM, -999, 1);
}

// The two switches have opposite defaults: the guard stays on unless the value is exactly 0, and
// forcing stays off unless it is exactly 1. Each variable is unset at the end because the
// environment belongs to the whole process and would reach later tests.
TEST(VirtualDisplayClock, EnvironmentSwitches) {
    Environment::unset("TK_VD_CLOCK_GUARD");
    EXPECT_TRUE(guardEnabledByEnvironment());
    Environment::set("TK_VD_CLOCK_GUARD", "no");
    EXPECT_TRUE(guardEnabledByEnvironment());
    Environment::set("TK_VD_CLOCK_GUARD", "0");
    EXPECT_FALSE(guardEnabledByEnvironment());
    Environment::unset("TK_VD_CLOCK_GUARD");
    Environment::set("TK_VD_CLOCK_FORCE_FREE", "true");
    EXPECT_FALSE(forceFreeRunningByEnvironment());
    Environment::set("TK_VD_CLOCK_FORCE_FREE", "1");
    EXPECT_TRUE(forceFreeRunningByEnvironment());
    Environment::unset("TK_VD_CLOCK_FORCE_FREE");
}

TEST(RelockPolicy, SessionStartRelocksAtOnceOtherwiseAfterTwoChecks) {
    const Verdict free = FreeRunning{16.7, 16.6667, 0.5};
    Policy atStart;
    EXPECT_EQ(atStart.judgeRelock(free, true, 100), PolicyAction::relockNow);
    Policy later;
    // A first free verdict outside a session start is just counted; the second in a row asks for a
    // relock, and then for an idle moment.
    EXPECT_EQ(later.judgeRelock(free, false, 100), PolicyAction::hold);
    EXPECT_EQ(later.judgeRelock(free, false, 160), PolicyAction::relockWhenIdle);
    EXPECT_EQ(later.judgeRelock(Verdict(Unknown{"x"}), false, 200), PolicyAction::hold);
    EXPECT_EQ(later.freeInARow, 2);  // unknown changes nothing
    EXPECT_EQ(later.judgeRelock(Verdict(Locked{}), false, 200), PolicyAction::hold);
    EXPECT_EQ(later.freeInARow, 0);
}

TEST(RelockPolicy, JudgingARelockChoosesTheCooldown) {
    const Verdict free = FreeRunning{16.7, 16.6667, 0.5};
    // Locked right after a relock: not futile; the next free verdicts wait 600 s.
    Policy p;
    p.lastRelock = 1000;
    p.judgingRelock = true;
    p.judgeRelock(Verdict(Locked{}), false, 1010);
    EXPECT_FALSE(p.judgingRelock);
    EXPECT_FALSE(p.futile);
    // The first free verdict in a row, so it could not relock anyway. The one at 1599 is the
    // second and is held by the cooldown alone, 599 s after the relock; at 1600 the 600 s are
    // over.
    p.judgeRelock(free, false, 1500);
    EXPECT_EQ(p.judgeRelock(free, false, 1599), PolicyAction::hold);
    EXPECT_EQ(p.judgeRelock(free, false, 1600), PolicyAction::relockWhenIdle);

    // Free-running right after a relock: futile; the next relock waits 3600 s.
    Policy q;
    q.lastRelock = 1000;
    q.judgingRelock = true;
    // This verdict comes while the relock is being judged, so it marks the relock as futile. The
    // longer wait counts from the relock at 1000, not from this moment, and so ends at 4600.
    EXPECT_EQ(q.judgeRelock(free, false, 1010), PolicyAction::hold);
    EXPECT_TRUE(q.futile);
    EXPECT_EQ(q.judgeRelock(free, false, 4599), PolicyAction::hold);
    EXPECT_EQ(q.judgeRelock(free, false, 4600), PolicyAction::relockWhenIdle);
}

TEST(RelockPolicy, RegularDisplaysAreKeptWhenAsked) {
    Policy p;
    p.keepsRegularDisplays = true;
    // Even the session start, which otherwise relocks at once, is held here, and the verdicts are
    // not counted, so nothing builds up for later.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.judgeRelock(FreeRunning{16.7, 16.6667, 0.1}, true, 100 + i), PolicyAction::hold);
    EXPECT_EQ(p.freeInARow, 0);
    Policy w;
    w.yardstickCanWander = true;
    // When the yardstick can wander, a free verdict with a small last value (0.05) is held and not
    // counted; with 0.2 it is acted on.
    EXPECT_EQ(w.judgeRelock(FreeRunning{16.6667, 16.6650, 0.05}, true, 100), PolicyAction::hold);
    EXPECT_EQ(w.freeInARow, 0);
    EXPECT_EQ(w.judgeRelock(FreeRunning{16.6667, 16.6650, 0.2}, true, 100), PolicyAction::relockNow);
}

TEST(RealignmentMonitor, ThirdSlippingWindowInARow) {
    RealignmentMonitor allowed;
    // 6 slips make a window count and 5 do not. After the third in a row has fired, the count
    // starts again from nothing.
    EXPECT_FALSE(allowed.observe(6, true));
    EXPECT_FALSE(allowed.observe(9, true));
    EXPECT_TRUE(allowed.observe(6, true));
    EXPECT_EQ(allowed.realignment, (Realignment{0, 1}));
    EXPECT_FALSE(allowed.observe(6, true));
    EXPECT_FALSE(allowed.observe(5, true));  // a quiet window starts the count again
    EXPECT_FALSE(allowed.observe(6, true));
    EXPECT_FALSE(allowed.observe(6, true));
    RealignmentMonitor suppressed;
    // With relocking not allowed the third window still returns false, but it is recorded as both
    // a suppressed relock and a realignment.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(suppressed.observe(6, false));
    EXPECT_EQ(suppressed.suppressedRelocks, 1);
    EXPECT_EQ(suppressed.realignment.realignments, 1);
}

TEST(RegimeWatchdog, ChangesStateOnlyWithThirtyFramesAndLogsTheChange) {
    std::vector<std::string> lines;
    RegimeWatchdog w([&](const std::string& s) { lines.push_back(s); });
    double t = 0;
    // Frames 12.5 ms apart are three quarters of a refresh. 30 frames have 29 gaps between them,
    // which is the 29 in the log line.
    for (int i = 0; i < 29; ++i, t += 12.5) w.recordFrame(t);  // all jumps, still 29 frames
    EXPECT_EQ(w.state(), RegimeWatchdog::State::unknown);
    EXPECT_TRUE(lines.empty());
    w.recordFrame(t);
    EXPECT_EQ(w.state(), RegimeWatchdog::State::slipping);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "unknown -> slipping: 30 frames in the last 10 s, 29 quarter-refresh jumps (100.0%)");
    // 10 s of steady 60 Hz frames push the jumps out of the window.
    for (int i = 0; i < 700; ++i) w.recordFrame(t += 16.6667);
    EXPECT_EQ(w.state(), RegimeWatchdog::State::steady);
    // rfind with position 0 tests for a prefix, so the figures after it are left open.
    EXPECT_EQ(lines.back().rfind("slipping -> steady: ", 0), 0u);
    EXPECT_EQ(RegimeWatchdog::fromString("steady"), RegimeWatchdog::State::steady);
    EXPECT_EQ(RegimeWatchdog::fromString("Steady"), std::nullopt);
}

// The correction is the newest error with its sign turned, limited to 50, and is given when the
// running sum is past the threshold. The sum is not reduced by the correction: 560 - 30 gives 530.
TEST(DriftCompensator, CorrectsOnlyPastTheThresholdWithinTheWindow) {
    DriftCompensator d;
    EXPECT_EQ(d.accumulate(400, 0), 0);
    EXPECT_EQ(d.accumulate(80, 1), 0);  // 480
    EXPECT_EQ(d.accumulate(80, 2), -50);  // 560, clamped
    EXPECT_EQ(d.accumulate(-30, 3), 30);  // 530
    EXPECT_EQ(d.accumulate(100, 13), 0);  // window reset: 100
    // A NaN must not enter the sum, since every later sum would be NaN as well; the 100 from
    // before is kept.
    EXPECT_EQ(d.accumulate(NAN, 14), 0);
    EXPECT_EQ(d.cumulativePhaseErrorMicroseconds, 100);
}

TEST(VDClockMonitor, ClassifiesStepsInQuarters) {
    VDClockMonitor m;
    m.recordTick(1000);
    EXPECT_EQ(m.ticks, 1);
    EXPECT_EQ(m.steps, 0);
    EXPECT_EQ(m.phaseCounts, (std::array<int64_t, 4>{1, 0, 0, 0}));
    EXPECT_TRUE(m.timingAnchor.machTimeAnchor.has_value());
    double t = 1000;
    struct Step {
        double delta;
        int phase;
    } steps[] = {{16.667, 0}, {12.5, 3}, {8.333, 1}, {20.833, 2}, {10.0, 2}};
    for (auto s : steps) {
        m.recordTick(t += s.delta);
        EXPECT_EQ(m.phase, s.phase) << s.delta;
    }
    EXPECT_EQ(m.wholeSteps, 1);
    EXPECT_EQ(m.quarterSlips, 2);
    EXPECT_EQ(m.coarseSlips, 1);
    EXPECT_EQ(m.irregular, 1);
    m.recordTick(t);  // not later: a tick, not a step
    EXPECT_EQ(m.ticks, 7);
    EXPECT_EQ(m.steps, 5);
}

TEST(VDClockMonitor, SummaryStates) {
    VDClockMonitor m;
    double t = 0;
    m.recordTick(t);
    for (int i = 0; i < 38; ++i) m.recordTick(t += 16.6667);
    // The first tick and the 38 whole steps stay in phase 0, which makes 39; this short step moves
    // to phase 3, hence 39/0/0/1.
    m.recordTick(t += 12.5);  // 40 ticks, 39 steps, 1 quarter slip: 2.56 %
    EXPECT_EQ(m.summary(), "slipping: 40 ticks, 39 steps, 1 quarter slips, 38 whole, 0 coarse, 0 irregular, phases 39/0/0/1");
    EXPECT_EQ(m.timingAnchor.regimeState, RegimeWatchdog::State::slipping);
    VDClockMonitor few;
    few.recordTick(1);
    EXPECT_EQ(few.summary().rfind("unknown: 1 ticks", 0), 0u);
}

TEST(VDClockToggleView, ReadsOnlyAStoredBool) {
    auto d = UserDefaults::ephemeral();
    EXPECT_FALSE(VDClockToggleView::isGuardEnabled(*d));
    // A string is not a stored bool, so it does not switch the guard on, whatever it says.
    d->set(VDClockToggleView::kDefaultsKey, "YES");
    EXPECT_FALSE(VDClockToggleView::isGuardEnabled(*d));
    VDClockToggleView::setGuardEnabled(*d, true);
    EXPECT_TRUE(VDClockToggleView::isGuardEnabled(*d));
    const VDClockToggleView view{DisplaySenderLanguage::french, d};
    EXPECT_TRUE(view.isOn());
    // The view is const: the setting lives in the shared defaults, not in the view. The next check
    // tells a stored false from no value.
    view.setOn(false);
    EXPECT_EQ(d->storedBool(VDClockToggleView::kDefaultsKey), false);
    EXPECT_EQ(view.title(), "Garder stable l’horloge de l’écran de l’iMac");
}
