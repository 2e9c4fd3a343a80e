/*
 * Keeps the newest latencies in a fixed ring and sums them up on request. percentiles copies the
 * samples under the lock but sorts and counts after releasing it, so record waits only for the
 * copy.
 */
#include "pipeline/LatencyCollector.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/core.h>
#include <numeric>

namespace tarnwick {

LatencyCollector::LatencyCollector(size_t capacity, double budgetMilliseconds)
    : budgetMilliseconds_(budgetMilliseconds), samples_(std::max<size_t>(capacity, 1), 0.0) {}

void LatencyCollector::record(double x) {
    if (!std::isfinite(x) || x < 0) return;
    std::lock_guard guard(lock_);
    samples_[nextIndex_] = x;
    nextIndex_ = (nextIndex_ + 1) % samples_.size();
    storedCount_ = std::min(samples_.size(), storedCount_ + 1);
    latest_ = x;
}

std::vector<double> LatencyCollector::orderedLocked() const {
    std::vector<double> out;
    out.reserve(storedCount_);
    // In a full ring the next slot to overwrite holds the oldest sample. With capacity 3,
    // recording 1, 2, 3, 4 leaves 4, 2, 3 and index 1, which reads out as 2, 3, 4.
    const size_t start = storedCount_ == samples_.size() ? nextIndex_ : 0;
    for (size_t i = 0; i < storedCount_; ++i) out.push_back(samples_[(start + i) % samples_.size()]);
    return out;
}

std::vector<double> LatencyCollector::orderedSamples() const {
    std::lock_guard guard(lock_);
    return orderedLocked();
}

std::optional<double> LatencyCollector::latestMilliseconds() const {
    std::lock_guard guard(lock_);
    return latest_;
}

LatencyCollector::Summary LatencyCollector::percentiles() const {
    std::vector<double> sorted;
    {
        std::lock_guard guard(lock_);
        sorted = orderedLocked();
    }
    Summary s;
    // Set before the early return, so an empty summary still carries this collector's budget.
    s.budget = budgetMilliseconds_;
    if (sorted.empty()) return s;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    s.count = int(n);
    s.minimum = sorted.front();
    s.maximum = sorted.back();
    s.mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / double(n);
    s.p50 = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    const auto quantile = [&](double q) {
        // Picks a recorded sample by rank, without interpolating, unlike the median above: for 4
        // samples, 0.95 gives 3.8, rounded up to rank 4, the largest. The clamp keeps the index
        // inside the list.
        const auto rank = std::clamp<double>(std::ceil(q * double(n)), 1.0, double(n));
        return sorted[size_t(rank) - 1];
    };
    s.p95 = quantile(0.95);
    s.p99 = quantile(0.99);
    // A sample exactly on the budget does not count as over.
    s.overBudget = int(std::count_if(sorted.begin(), sorted.end(), [&](double v) { return v > budgetMilliseconds_; }));
    return s;
}

std::string LatencyCollector::summary(const Summary& s) {
    if (s.count <= 0) return "frames=0";
    return fmt::format("frames={} p50={:.1f}ms p95={:.1f}ms p99={:.1f}ms max={:.1f}ms over({:.1f}ms)={}", s.count, s.p50,
                       s.p95, s.p99, s.maximum, s.budget, s.overBudget);
}

}  // namespace tarnwick
