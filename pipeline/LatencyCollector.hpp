#pragma once
// The latencies of the last 240 sent frames (capture to hand-over to the link)
// with a percentile summary. The pipeline records from its tile queue; the
// session reads summaries from the main thread. One lock guards the ring.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class LatencyCollector {
public:
    static constexpr double defaultBudgetMilliseconds = 16.666666666666668;

    struct Summary {
        int count = 0;
        double minimum = 0;
        double maximum = 0;
        double mean = 0;
        double p50 = 0;
        double p95 = 0;
        double p99 = 0;
        int overBudget = 0;
        double budget = defaultBudgetMilliseconds;
        bool operator==(const Summary&) const = default;
    };

    explicit LatencyCollector(size_t capacity = 240, double budgetMilliseconds = defaultBudgetMilliseconds);

    // Negative, infinite or NaN values are ignored; 0 is recorded.
    void record(double milliseconds);
    std::vector<double> orderedSamples() const;
    Summary percentiles() const;
    std::optional<double> latestMilliseconds() const;
    // "frames=4 p50=25.0ms p95=40.0ms p99=40.0ms max=40.0ms over(16.7ms)=3", "frames=0" when empty.
    static std::string summary(const Summary& summary);

private:
    std::vector<double> orderedLocked() const;

    mutable std::mutex lock_;
    const double budgetMilliseconds_;
    std::vector<double> samples_;  // guarded by lock_
    size_t nextIndex_ = 0;         // guarded by lock_
    size_t storedCount_ = 0;       // guarded by lock_
    std::optional<double> latest_; // guarded by lock_
};

}  // namespace tarnwick
