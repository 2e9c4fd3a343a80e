/*
 * Moves a host-tick time to the wall clock by its distance from now.
 */
#include "pipeline/CaptureClock.hpp"

namespace tarnwick::CaptureClock {

uint64_t wallClockNs(std::optional<uint64_t> hostTime, uint64_t hostNowNs, uint64_t wallNowNs) {
    if (!hostTime) return wallNowNs;
    const bool future = *hostTime > hostNowNs;
    // The smaller value is subtracted from the larger, because unsigned subtraction would wrap.
    const uint64_t d = future ? *hostTime - hostNowNs : hostNowNs - *hostTime;
    if (d > 1'000'000'000ULL) return wallNowNs;
    if (future) return wallNowNs + d;
    return d <= wallNowNs ? wallNowNs - d : 0;
}

}  // namespace tarnwick::CaptureClock
