#include "tiles/EncoderNeighbours.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/HomePaths.hpp"

namespace tarnwick {

void FormatPolicy::reset() {
    samples.clear();
    velocities.clear();
    isSaturated = false;
}

void FormatPolicy::record(uint64_t nowNs, uint64_t bytes) { samples.emplace_back(nowNs, bytes); }

void FormatPolicy::update(uint64_t nowNs) {
    if (!isEnabled || !isUSBSuperspeed) return;
    constexpr uint64_t window = 500'000'000;
    if (!samples.empty() && samples.back().first > nowNs) samples.clear();
    while (!samples.empty() && nowNs - samples.front().first > window) samples.pop_front();
    double rate = 0;
    if (simulatedBitsPerSecond) {
        rate = *simulatedBitsPerSecond;
    } else {
        uint64_t bytes = 0;
        for (const auto& s : samples) bytes += s.second;
        rate = double(bytes) * 8.0 * 2.0;
    }
    if (rate > 2.85e9) isSaturated = true;
    else if (rate < 2.4e9) isSaturated = false;
}

namespace MotionPolicy {

void USBBandwidthTracker::record(uint64_t bytes, uint64_t nowNs) {
    samples.emplace_back(nowNs, bytes);
    while (!samples.empty() && nowNs > samples.front().first &&
           nowNs - samples.front().first > windowDurationNs)
        samples.pop_front();
}

double USBBandwidthTracker::bitsPerSecond(uint64_t nowNs) const {
    uint64_t bytes = 0;
    for (const auto& s : samples)
        if (nowNs < s.first || nowNs - s.first <= windowDurationNs) bytes += s.second;
    const double seconds = double(windowDurationNs) / 1e9;
    return seconds > 0 ? double(bytes) * 8.0 / seconds : 0;
}

}  // namespace MotionPolicy

std::optional<std::string> motionFlagFileContents(double now) {
    static std::mutex lock;
    static double readAt = -1;
    static std::optional<std::string> cached;
    std::lock_guard guard(lock);
    if (readAt < 0 || now - readAt >= 1.0 || now < readAt) {
        readAt = now;
        std::ifstream in(HomePaths::logs() / "Tarnwick.motionvideo", std::ios::binary);
        if (!in) {
            cached.reset();
        } else {
            std::ostringstream text;
            text << in.rdbuf();
            cached = text.str();
        }
    }
    return cached;
}

}  // namespace tarnwick
