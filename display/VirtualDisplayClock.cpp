/*
 * Judges from tick timestamps in milliseconds whether a virtual display keeps pace with a
 * reference clock, and decides when to relock it. Ticks become intervals, their median is compared
 * with an expected interval, and the resulting verdict goes to the policy, which weighs it against
 * cooldowns and earlier verdicts. The measuring functions keep no state, while the policy, the
 * monitors and the drift compensator carry theirs from call to call, so their results depend on
 * call order.
 */
#include "display/VirtualDisplayClock.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick::VirtualDisplayClock {

namespace {
constexpr double kYardstickPeriods[] = {1000.0 / 120, 1000.0 / 60, 1000.0 / 48};
constexpr size_t kMinimumIntervals = 60;
}  // namespace

// Only the exact value "0" turns the guard off; an unset variable leaves it on.
bool guardEnabledByEnvironment() { return Environment::get("TK_VD_CLOCK_GUARD") != std::optional<std::string>("0"); }

bool forceFreeRunningByEnvironment() { return Environment::isOne("TK_VD_CLOCK_FORCE_FREE"); }

// The off share of 1.0 lies above the 0.1 limit of both exemptions in judgeRelock, so a forced
// verdict always reaches the relock counting there.
Verdict forcedFreeRunningVerdict() { return FreeRunning{0, 0, 1.0}; }

// Works on its own sorted copy, so ticks may come unordered or twice. Gaps of 100 ms or more are
// pauses rather than frames and are dropped: ticks at 0, 16, 266 and 282 give 16 and 16.
std::vector<double> intervals(std::vector<double> ticks) {
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    std::vector<double> out;
    out.reserve(ticks.size());
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double d = ticks[i] - ticks[i - 1];
        if (d > 1 && d < 100) out.push_back(d);
    }
    return out;
}

// For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. Empty input
// gives NaN, which fails the range checks that callers make.
double median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const auto mid = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// A yardstick is usable when its median lies within 2% of a listed period and at least 90% of its
// intervals stay within 0.5 ms of that median.
bool isRegularYardstick(const std::vector<double>& yardstick) {
    if (yardstick.empty()) return false;
    const double c = median(yardstick);
    if (!(c > 0)) return false;
    const bool nearPeriod = std::any_of(std::begin(kYardstickPeriods), std::end(kYardstickPeriods),
                                        [c](double p) { return std::fabs(c - p) / p < 0.02; });
    if (!nearPeriod) return false;
    const auto close = std::count_if(yardstick.begin(), yardstick.end(), [c](double v) { return std::fabs(v - c) <= 0.5; });
    return double(close) >= 0.9 * double(yardstick.size());
}

// Prefers a measured reference over the nominal rate. With a yardstick median of 8.340 ms and
// virtual ticks 16.680 ms apart, the ratio is 2 and the result 16.680 rather than 16.667. A ratio
// that is not close to a whole number of at least 1, or a short or uneven yardstick, falls back to
// the nominal period.
double expectedInterval(const std::vector<double>& virtualIntervals, const std::vector<double>& yardstick,
                        double nominalHz) {
    double expected = 1000.0 / nominalHz;
    if (yardstick.size() >= kMinimumIntervals) {
        const double c = median(yardstick);
        const double d = median(virtualIntervals) / c;
        const double b = std::round(d);  // halves away from zero
        if (b >= 1 && std::fabs(d - b) < 0.02 && isRegularYardstick(yardstick)) expected = c * b;
    }
    return expected;
}

Verdict diagnose(const std::vector<double>& virtualTicks, const std::vector<double>& yardstickTicks, double nominalHz) {
    const auto vi = intervals(virtualTicks);
    if (vi.size() < kMinimumIntervals) return Unknown{fmt::format("{} virtual-display ticks", vi.size())};
    const auto yi = intervals(yardstickTicks);
    const double m = median(vi);
    const double e = expectedInterval(vi, yi, nominalHz);
    const auto off = std::count_if(vi.begin(), vi.end(), [e](double v) { return std::fabs(v - e) > 0.5; });
    const double offShare = double(off) / double(vi.size());
    // Two separate signs of a free clock: a small steady rate error, where 0.0015 ms is about 90
    // ppm at 60 Hz, or more than a tenth of the intervals lying over 0.5 ms off.
    if (std::fabs(m - e) > 0.0015 || offShare > 0.1) return FreeRunning{m, e, offShare};
    return Locked{};
}

// Counts intervals a quarter frame short of one or two frames, about 12.5 and 29.17 ms at 60 Hz.
// No usable interval gives nullopt, which is distinct from zero slips.
std::optional<int> slipIntervals(const std::vector<double>& virtualTicks, const std::vector<double>& yardstickTicks,
                                 double nominalHz) {
    const auto vi = intervals(virtualTicks);
    if (vi.empty()) return std::nullopt;
    const double e = expectedInterval(vi, intervals(yardstickTicks), nominalHz);
    return static_cast<int>(std::count_if(vi.begin(), vi.end(), [e](double v) {
        return std::fabs(v - 0.75 * e) <= 1 || std::fabs(v - 1.75 * e) <= 1;
    }));
}

ClockMeasure measure(const std::vector<double>& ticks, double nominalHz) {
    std::vector<double> finite;
    finite.reserve(ticks.size());
    for (double t : ticks)
        if (std::isfinite(t)) finite.push_back(t);
    if (nominalHz <= 0 || finite.size() < 2 || !(finite.back() > finite.front())) return ClockMeasure{};
    const double p = 1000.0 / nominalHz;
    std::vector<double> perFrame;
    double sumR = 0, sumR2 = 0;
    for (size_t i = 1; i < finite.size(); ++i) {
        const double delta = finite[i] - finite[i - 1];
        if (!(delta > 0)) continue;
        const double n = std::round(delta / p);
        // Dividing by the frame count keeps skipped frames out of the rate: 33.4 ms at 60 Hz
        // counts as two frames of 16.7 ms.
        perFrame.push_back(n >= 1 ? delta / n : delta);
        const double r = delta - std::max(n, 1.0) * p;
        sumR += r;
        sumR2 += r * r;
    }
    if (perFrame.empty()) return ClockMeasure{};
    const double count = double(perFrame.size());
    ClockMeasure m;
    m.invalid = false;
    m.tickCount = static_cast<int64_t>(finite.size());
    m.spanSeconds = (finite.back() - finite.front()) / 1000.0;
    // Positive means the clock runs fast: a median of 16.65 ms against 16.667 ms gives about +1000
    // ppm.
    m.clockErrorPPM = (p / median(perFrame) - 1) * 1e6;
    const double mean = sumR / count;
    // Rounding can push the variance of nearly equal residuals just below zero, and the square
    // root would then be NaN.
    m.jitterMs = std::sqrt(std::max(0.0, sumR2 / count - mean * mean));
    return m;
}

bool isStandardInterval(double median, double offShare) {
    if (offShare > 0.1) return false;
    return std::any_of(std::begin(kStandardRates), std::end(kStandardRates),
                       [median](double rate) { return std::fabs(median - 1000.0 / rate) <= 0.0005; });
}

// Unknown changes no state, so it neither breaks nor extends a run of free verdicts. A pending
// relock is judged by the first verdict that is not Unknown.
PolicyAction Policy::judgeRelock(const Verdict& verdict, bool sessionStart, double now) {
    if (std::holds_alternative<Unknown>(verdict)) return PolicyAction::hold;
    if (std::holds_alternative<Locked>(verdict)) {
        freeInARow = 0;
        if (judgingRelock) {
            judgingRelock = false;
            futile = false;
        }
        return PolicyAction::hold;
    }
    const auto& free = std::get<FreeRunning>(verdict);
    // A free clock sitting exactly on a standard rate is put down to the yardstick, so no relock
    // is asked for; one just tried is marked futile.
    if (yardstickCanWander && isStandardInterval(free.median, free.offShare)) {
        if (judgingRelock) {
            futile = true;
            judgingRelock = false;
        }
        return PolicyAction::hold;
    }
    if (keepsRegularDisplays && free.offShare <= 0.1) {
        if (judgingRelock) {
            judgingRelock = false;
            futile = false;
        }
        return PolicyAction::hold;
    }
    freeInARow += 1;
    double wait;
    if (judgingRelock) {
        // The clock is still free after a relock, so the longer-term futile mark is set. It
        // selects futileCooldown until a later judged relock succeeds.
        futile = true;
        judgingRelock = false;
        wait = futileCooldown;
    } else {
        wait = futile ? futileCooldown : cooldown;
    }
    // The verdict was already counted above, so a run built up during the cooldown can lead to a
    // relock as soon as it ends.
    if (now - lastRelock < wait) return PolicyAction::hold;
    if (sessionStart) return PolicyAction::relockNow;
    if (freeInARow >= 2) return PolicyAction::relockWhenIdle;
    return PolicyAction::hold;
}

// Fires on the third window in a row with six or more slips, then starts counting afresh: 7, 6, 9
// gives false, false, true when allowed. A disallowed one still counts as a realignment.
bool RealignmentMonitor::observe(int slips, bool allowed) {
    if (slips < 6) {
        realignment.slippingWindowsInARow = 0;
        return false;
    }
    realignment.slippingWindowsInARow += 1;
    if (realignment.slippingWindowsInARow <= 2) return false;
    realignment.slippingWindowsInARow = 0;
    realignment.realignments += 1;
    if (allowed) return true;
    suppressedRelocks += 1;
    return false;
}

const char* RegimeWatchdog::toString(State s) {
    switch (s) {
        case State::unknown: return "unknown";
        case State::steady: return "steady";
        case State::slipping: return "slipping";
    }
    return "unknown";
}

std::optional<RegimeWatchdog::State> RegimeWatchdog::fromString(const std::string& text) {
    if (text == "unknown") return State::unknown;
    if (text == "steady") return State::steady;
    if (text == "slipping") return State::slipping;
    return std::nullopt;
}

RegimeWatchdog::State RegimeWatchdog::recordFrame(double t) {
    constexpr double kWindowMs = 10'000;
    // Time running backwards means a new timeline, so old stamps are discarded; the state itself
    // is kept.
    if (firstLive_ < timestamps_.size() && t < timestamps_.back()) {
        timestamps_.clear();
        firstLive_ = 0;
    }
    timestamps_.push_back(t);
    while (firstLive_ < timestamps_.size() && !(timestamps_[firstLive_] > t - kWindowMs)) ++firstLive_;
    // Compact now and then so the buffer stays the size of the window.
    if (firstLive_ > 1024 && firstLive_ * 2 > timestamps_.size()) {
        timestamps_.erase(timestamps_.begin(), timestamps_.begin() + static_cast<std::ptrdiff_t>(firstLive_));
        firstLive_ = 0;
    }
    frames_ = static_cast<int>(timestamps_.size() - firstLive_);
    int counted = 0;
    jumps_ = 0;
    for (size_t i = firstLive_ + 1; i < timestamps_.size(); ++i) {
        const double d = timestamps_[i] - timestamps_[i - 1];
        if (!(d > 1 && d < 100)) continue;
        counted++;
        if (std::fabs(d - 12.5) < 0.4 || std::fabs(d - 29.1667) < 0.4) jumps_++;
    }
    jumpShare_ = counted > 0 ? std::optional<double>(double(jumps_) / counted) : std::nullopt;

    const State old = state_;
    // Entry at 2% and exit at 0.3% keep the state from flapping. With 599 counted gaps, 12 jumps
    // enter slipping, 2 jumps (0.33%) still hold it, and 1 releases it.
    if (frames_ >= 30 && jumpShare_) {
        const double share = *jumpShare_;
        if (state_ == State::slipping) {
            if (share <= 0.003) state_ = State::steady;
        } else if (share >= 0.02) {
            state_ = State::slipping;
        } else if (state_ == State::unknown) {
            state_ = State::steady;
        }
    }
    if (state_ != old) {
        const std::string percent = jumpShare_ ? fmt::format("{:.1f}%", *jumpShare_ * 100) : std::string("n/a");
        lastDiagnostic_ = fmt::format("{} -> {}: {} frames in the last 10 s, {} quarter-refresh jumps ({})",
                                      toString(old), toString(state_), frames_, jumps_, percent);
        if (log_) log_(lastDiagnostic_);
    }
    return state_;
}

// Once the sum within a window passes 500 either way, each call returns a correction against the
// latest error, not the sum. Five errors of 120 reach 600, so the fifth call returns -50 after
// clamping. Non-finite input is ignored, as it would spoil the sum.
double DriftCompensator::accumulate(double phaseError, double now) {
    if (!std::isfinite(phaseError) || !std::isfinite(now)) return 0;
    if (!windowStart) windowStart = now;
    if (now - *windowStart > windowSeconds) {
        cumulativePhaseErrorMicroseconds = 0;
        windowStart = now;
    }
    cumulativePhaseErrorMicroseconds += phaseError;
    if (std::fabs(cumulativePhaseErrorMicroseconds) > 500) return std::clamp(-phaseError, -50.0, 50.0);
    return 0;
}

}  // namespace tarnwick::VirtualDisplayClock

namespace tarnwick {

bool VDClockToggleView::isGuardEnabled(const UserDefaults& defaults) {
    // With nothing stored, the guard reads as off.
    return defaults.storedBool(kDefaultsKey).value_or(false);
}

void VDClockToggleView::setGuardEnabled(UserDefaults& defaults, bool enabled) { defaults.set(kDefaultsKey, enabled); }

std::string VDClockToggleView::title() const { return LocalizationStore::shared().text(kTitleKey, language); }
std::string VDClockToggleView::detail() const { return LocalizationStore::shared().text(kDetailKey, language); }

}  // namespace tarnwick
