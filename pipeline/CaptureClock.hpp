#pragma once
// Host ticks and the wall clock. Host ticks are CLOCK_MONOTONIC nanoseconds (the
// timebase factor is 1/1); display times of tile frames are wall-clock
// nanoseconds since 1970.

#include <cstdint>
#include <optional>

namespace tarnwick::CaptureClock {

constexpr double nanosecondsPerTick = 1.0;
constexpr double millisecondsPerTick = 1e-6;

// The capture time `hostTime` (host ticks) on the wall clock, given both clocks'
// current readings: now when absent or more than a second away.
uint64_t wallClockNs(std::optional<uint64_t> hostTime, uint64_t hostNowNs, uint64_t wallNowNs);

}  // namespace tarnwick::CaptureClock
