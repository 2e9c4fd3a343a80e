#pragma once
// Classifies every tick of the virtual display in quarters of a 60 Hz frame:
// whole-frame steps, quarter and half-frame slips, irregular ticks, the current
// quarter phase and a histogram of phases. A value owned by the pipeline.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "display/VirtualDisplayClock.hpp"

namespace tarnwick {

struct VDClockMonitor {
    // A quarter of a 60 Hz frame period, in ms.
    static constexpr double kQuarter = 4.166666666666667;

    double msPerTick = 1e-6;  // host time is nanoseconds here
    std::optional<double> lastMs;
    VirtualDisplayClock::TimingAnchor timingAnchor;
    int64_t ticks = 0;
    int64_t steps = 0;
    int64_t wholeSteps = 0;
    int64_t quarterSlips = 0;
    int64_t coarseSlips = 0;
    int64_t irregular = 0;
    int phase = 0;
    std::array<int64_t, 4> phaseCounts{};

    void recordTick(double tMs);
    std::string summary() const;

    bool operator==(const VDClockMonitor&) const = default;
};

// Milliseconds per host-time unit, process-wide. Host time on Linux is the
// monotonic clock in nanoseconds.
double hostMillisecondsPerTick();

}  // namespace tarnwick
