#pragma once
// How far the receiver's clock stands from this machine's, and how fast they
// drift apart: a one-minute history of timestamped exchanges, cleaned of
// stepped clocks and congested round trips, with a straight line fitted
// through the rest. Also the interval tracker of a periodic tick.
//
// Two time bases, never mixed: wall time (ns since 1970: t1..t4) and
// monotonic uptime (ns: sample times, now, elapsed). Plain values: their owner
// serialises access.

#include <cstdint>
#include <optional>
#include <vector>

#include "links/ClockOffsetReport.hpp"

namespace tarnwick {

class ClockOffsetEstimator {
public:
    struct Sample {
        double offsetNs = 0;
        double rttNs = 0;
        uint64_t timeNs = 0;
        bool operator==(const Sample&) const = default;
    };
    struct Estimate {
        double offsetMs = 0;
        double driftPpm = 0;
        double rttMs = 0;
        double spreadMs = 0;
        int64_t samples = 0;
        bool operator==(const Estimate&) const = default;
    };

    static constexpr size_t kMaxSamples = 300;
    static constexpr uint64_t kWindowNs = 60'000'000'000ULL;

    std::vector<Sample> samples;
    uint64_t latestProbeT1 = 0;
    uint64_t latestProbeTimeNs = 0;
    int64_t rejectedOutOfOrder = 0;

    // True when a sample was appended.
    bool add(uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t elapsedNs, uint64_t now);
    // Nothing while fewer than 5 samples lie in the last 60 seconds.
    std::optional<Estimate> estimate(uint64_t now) const;

private:
    void reset();
};

// Smooths successive offset estimates (ms) over a window of 30; a value more
// than 5 ms from the mean is refused, until ten refusals in a row say the
// level itself has moved.
struct ClockOffsetMovingAverage {
    std::vector<double> samples;
    int64_t rejected = 0;
    int64_t consecutiveRejected = 0;

    bool add(double offsetMs);
    std::optional<double> mean() const;
};

struct MachDeltaSampler {
    struct Interval {
        uint64_t deltaNs = 0;
        uint64_t jitterNs = 0;
        bool rebased = false;
        bool operator==(const Interval&) const = default;
    };

    std::optional<uint64_t> lastTick;
    std::optional<uint64_t> nominalDeltaNs;
    uint64_t jitterNs = 0;
    int64_t sampleCount = 0;
    uint64_t jitterLimitNs = 8'000'000;

    std::optional<Interval> record(uint64_t tick);
};

}  // namespace tarnwick
