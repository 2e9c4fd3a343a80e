#pragma once
// The virtual-display clock guard: measuring the refresh ticks of a virtual
// display against a real panel (the yardstick), deciding when to relock it,
// and watching its regime while it streams. Times are milliseconds unless a
// name says otherwise.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

class UserDefaults;

namespace VirtualDisplayClock {

struct FreeRunning {
    double median = 0;
    double expected = 0;
    double offShare = 0;
    bool operator==(const FreeRunning&) const = default;
};
struct Unknown {
    std::string reason;
    bool operator==(const Unknown&) const = default;
};
struct Locked {
    bool operator==(const Locked&) const = default;
};
using Verdict = std::variant<FreeRunning, Unknown, Locked>;

struct ClockMeasure {
    int64_t tickCount = 0;
    double spanSeconds = 0;
    double clockErrorPPM = 0;
    double jitterMs = 0;
    bool invalid = true;
    bool operator==(const ClockMeasure&) const = default;
};

// Refresh rates a display may legitimately run at, in the order they are tried.
inline constexpr double kStandardRates[] = {120, 60, 50, 48, 30, 24};

// False only when TK_VD_CLOCK_GUARD is exactly "0".
bool guardEnabledByEnvironment();
// True only when TK_VD_CLOCK_FORCE_FREE is exactly "1".
bool forceFreeRunningByEnvironment();
// The verdict the session uses instead of measuring when forced free-running.
Verdict forcedFreeRunningVerdict();

// Ticks → intervals: duplicates removed, sorted, neighbour differences kept when
// strictly between 1 and 100 ms.
std::vector<double> intervals(std::vector<double> ticks);
// The element at index count / 2 of the sorted values; NaN for none.
double median(std::vector<double> values);
bool isRegularYardstick(const std::vector<double>& yardstickIntervals);
// The interval the virtual display should tick at.
double expectedInterval(const std::vector<double>& virtualIntervals, const std::vector<double>& yardstickIntervals,
                        double nominalHz);

Verdict diagnose(const std::vector<double>& virtualTicks, const std::vector<double>& yardstickTicks, double nominalHz);
std::optional<int> slipIntervals(const std::vector<double>& virtualTicks, const std::vector<double>& yardstickTicks,
                                 double nominalHz);
ClockMeasure measure(const std::vector<double>& ticks, double nominalHz);
bool isStandardInterval(double median, double offShare);

enum class PolicyAction { hold, relockNow, relockWhenIdle };

struct Policy {
    double idleNeeded = 20;
    double cooldown = 600;
    double futileCooldown = 3600;
    bool yardstickCanWander = false;
    bool keepsRegularDisplays = false;
    int freeInARow = 0;
    double lastRelock = -std::numeric_limits<double>::infinity();
    bool futile = false;
    bool judgingRelock = false;

    PolicyAction judgeRelock(const Verdict& verdict, bool sessionStart, double now);
    bool operator==(const Policy&) const = default;
};

// The session's relock log reasons.
inline constexpr const char* kRelockReasonSessionStart = "free-running at session start";
inline constexpr const char* kRelockReasonTwoChecks = "free-running for two checks in a row";
inline constexpr const char* kRelockReasonSlipping = "slipping quarter-refresh regime";

struct Realignment {
    int slippingWindowsInARow = 0;
    int realignments = 0;
    bool operator==(const Realignment&) const = default;
};

struct RealignmentMonitor {
    Realignment realignment;
    int suppressedRelocks = 0;

    // True when the session should realign now.
    bool observe(int slips, bool allowed);
};

class RegimeWatchdog {
public:
    enum class State { unknown, steady, slipping };
    static const char* toString(State s);
    static std::optional<State> fromString(const std::string& text);

    explicit RegimeWatchdog(std::function<void(const std::string&)> log = {}) : log_(std::move(log)) {}

    State recordFrame(double frameTimeMs);

    State state() const { return state_; }
    int frames() const { return frames_; }
    int jumps() const { return jumps_; }
    std::optional<double> jumpShare() const { return jumpShare_; }
    const std::string& lastDiagnostic() const { return lastDiagnostic_; }

private:
    State state_ = State::unknown;
    int frames_ = 0;
    int jumps_ = 0;
    std::optional<double> jumpShare_;
    std::string lastDiagnostic_;
    std::vector<double> timestamps_;
    size_t firstLive_ = 0;  // timestamps_ before this index are out of the window
    std::function<void(const std::string&)> log_;
};

struct DriftCompensator {
    double cumulativePhaseErrorMicroseconds = 0;
    std::optional<double> windowStart;
    double windowSeconds = 10;

    // The phase correction in microseconds to add to the genlock phase.
    double accumulate(double phaseErrorMicroseconds, double now);
};

struct TimingAnchor {
    std::optional<uint64_t> machTimeAnchor;
    std::optional<int> priorPhase;
    RegimeWatchdog::State regimeState = RegimeWatchdog::State::unknown;
    bool operator==(const TimingAnchor&) const = default;
};

}  // namespace VirtualDisplayClock

// The settings switch of the clock guard: keep regular free-running displays
// and allow realignment relocks.
struct VDClockToggleView {
    static constexpr const char* kDefaultsKey = "app.tarnwick.preferences.vdClockGuard.enabled";
    static constexpr const char* kTitleKey = "sender.settings.vd_clock_guard";
    static constexpr const char* kDetailKey = "sender.settings.vd_clock_guard_detail";
    static constexpr const char* kAccessibilityIdentifier = "vd-clock-toggle";

    // The Bool stored under the key; false when absent or not a Bool.
    static bool isGuardEnabled(const UserDefaults& defaults);
    // What flipping the switch stores.
    static void setGuardEnabled(UserDefaults& defaults, bool enabled);

    DisplaySenderLanguage language;
    std::shared_ptr<UserDefaults> defaults;
    std::string title() const;
    std::string detail() const;
    bool isOn() const { return isGuardEnabled(*defaults); }
    void setOn(bool on) const { setGuardEnabled(*defaults, on); }
};

}  // namespace tarnwick
