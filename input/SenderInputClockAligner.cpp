#include "input/SenderInputClockAligner.hpp"

#include <algorithm>
#include <limits>

namespace tarnwick {

SenderInputClockAligner::SenderInputClockAligner(uint64_t numerator, uint64_t denominator)
    : numerator_(std::max<uint64_t>(numerator, 1)), denominator_(std::max<uint64_t>(denominator, 1)) {}

void SenderInputClockAligner::stamp(uint64_t machineTime, const std::function<void(uint64_t)>& post) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const unsigned __int128 product = static_cast<unsigned __int128>(machineTime) * numerator_;
    const unsigned __int128 quotient = product / denominator_;
    const uint64_t nanoseconds = quotient > kMax ? kMax : static_cast<uint64_t>(quotient);
    std::lock_guard guard(lock_);
    const uint64_t next = lastTimestamp_ == kMax ? kMax : lastTimestamp_ + 1;
    lastTimestamp_ = std::max(nanoseconds, next);
    post(lastTimestamp_);
}

}  // namespace tarnwick
