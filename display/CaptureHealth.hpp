#pragma once
// The liveness of a running capture and the cadence of its frames. Plain
// values: their owner keeps them under its own lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

// A captured frame's status as the capture stream reports it.
enum class CaptureFrameStatus : int64_t { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

// A display-stream frame's status.
enum class DisplayStreamFrameStatus { frameComplete, frameIdle, frameBlank, stopped };

struct CaptureHealth {
    enum class State { starting, active, idle, blank, suspended, stopped, unknown };

    State state = State::starting;
    uint64_t frameCount = 0;
    uint64_t idleCount = 0;
    std::optional<double> lastFrameAt;
    int64_t consecutiveDrops = 0;
    bool intraRefreshRequested = false;
    double progressAnchor = 0;

    bool operator==(const CaptureHealth&) const = default;

    static State stateFor(std::optional<int64_t> captureStatus);
    static State stateFor(CaptureFrameStatus status) { return stateFor(static_cast<int64_t>(status)); }
    static State stateFor(DisplayStreamFrameStatus status);

    void note(State newState, double now);
    void frameArrived(double now);
    // (stalled, gap); the gap means something only when neither rule short-cuts it.
    std::pair<bool, double> isStalled(double now, double limit) const;
    // Reads and clears the intra-refresh request in one step.
    bool takeIntraRefreshRequest() { return std::exchange(intraRefreshRequested, false); }
};

std::string_view toString(CaptureHealth::State state);
std::optional<CaptureHealth::State> captureHealthStateFromString(std::string_view text);

struct CaptureCadence {
    struct Report {
        int64_t complete = 0;
        int64_t idle = 0;
        int64_t blank = 0;
        int64_t suspended = 0;
        int64_t other = 0;
        int64_t oneRefreshSteps = 0;
        int64_t twoRefreshSteps = 0;
        int64_t threeOrMoreRefreshSteps = 0;
        bool operator==(const Report&) const = default;
    };

    double windowStart = 0;
    Report current;
    std::optional<double> previousCompleteDisplayTime;

    void record(double displayTime, double refreshRate);
    // Rolls the window, counts the frame and returns the finished report when a
    // window ended. `displayTimeSeconds` is the frame's display time already in seconds.
    std::optional<Report> frame(std::optional<int64_t> status, std::optional<double> displayTimeSeconds,
                                double refreshRate, double now);

    // "[capture] complete … other …", the line the pipeline logs for a finished window.
    static std::string logLine(const Report& report);
};

// The "capturelog" word in the motion flag file switches the cadence line on.
bool captureLogRequested(double uptime);

// Drives a capture's cadence once per delivered frame and logs each finished
// one-second window while the "capturelog" switch is on. Keep it under the
// same lock as the capture health.
struct CaptureCadenceLog {
    CaptureCadence cadence;
    void frame(std::optional<int64_t> status, std::optional<uint64_t> displayHostTimeNanoseconds, double refreshRate,
               double now);
};

}  // namespace tarnwick
