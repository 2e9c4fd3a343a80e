#pragma once
// The recent input latencies (ms) that the live metrics show as a histogram.
// The input relay records into it; the session's live metrics own one.

#include <cmath>
#include <vector>

namespace tarnwick {

struct InputLatencyHistogram {
    static constexpr size_t capacity = 512;

    std::vector<double> samples;

    // Keeps finite values of 0 or more only, the last 512 of them.
    void record(double ms) {
        if (!std::isfinite(ms) || ms < 0) return;
        samples.push_back(ms);
        if (samples.size() > capacity) samples.erase(samples.begin(), samples.end() - capacity);
    }
    bool operator==(const InputLatencyHistogram&) const = default;
};

}  // namespace tarnwick
