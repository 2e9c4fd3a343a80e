#pragma once
// Time stamps of injected pointer events: monotonic nanoseconds that strictly
// increase, so events posted in the same tick still leave in order.

#include <cstdint>
#include <functional>
#include <mutex>

namespace tarnwick {

class SenderInputClockAligner {
public:
    // `numerator` / `denominator`: ticks to nanoseconds (each raised to at least 1).
    SenderInputClockAligner(uint64_t numerator = 1, uint64_t denominator = 1);

    // Stamps `machineTime` and runs `post` with the stamp, under the aligner's lock.
    void stamp(uint64_t machineTime, const std::function<void(uint64_t stamp)>& post);

private:
    std::mutex lock_;
    const uint64_t numerator_, denominator_;
    uint64_t lastTimestamp_ = 0;  // guarded by lock_
};

}  // namespace tarnwick
