/*
 * Measures how another clock runs against this one, and how evenly ticks arrive.
 * ClockOffsetEstimator::add filters four-timestamp exchanges into a sliding window, and estimate()
 * fits a line through the quickest of them to give offset and drift at a chosen moment.
 * ClockOffsetMovingAverage and MachDeltaSampler are independent of it: one averages values but
 * follows a lasting jump, the other smooths the interval between ticks.
 */
#include "links/ClockOffsetEstimator.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace tarnwick {

namespace {

// Sorts its own copy. An even count averages the middle two, so 1, 3, 5, 9 gives 4; an empty list
// gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Refuses zero and anything above INT64_MAX, which keeps the later signed casts in range.
bool positive(uint64_t v) { return static_cast<int64_t>(v) > 0; }

}  // namespace

void ClockOffsetEstimator::reset() {
    samples.clear();
    latestProbeT1 = 0;
    latestProbeTimeNs = 0;
}

// t1 and t4 are this machine's wall clock at send and receipt, t2 and t3 the other side's; elapsed
// is the monotonic round trip ending at now. False means the sample was not kept.
bool ClockOffsetEstimator::add(uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t elapsed, uint64_t now) {
    if (!positive(t1) || !positive(t2) || !positive(t3) || !positive(t4) || !positive(elapsed) || t3 < t2) return false;
    if (now < elapsed / 2) return false;
    // A wall-clock round trip that disagrees with the monotonic one by more
    // than 1 ms means this machine's wall clock stepped.
    if (t4 < t1) {
        // Older offsets were measured against the clock before its step, so they go too.
        reset();
        return false;
    }
    int64_t wallTrip = static_cast<int64_t>(t4 - t1);
    int64_t difference = wallTrip - static_cast<int64_t>(elapsed);
    if (difference > 1'000'000 || difference < -1'000'000) {
        reset();
        return false;
    }
    // The time the other side held the probe does not count as travel.
    int64_t rtt = wallTrip - static_cast<int64_t>(t3 - t2);
    if (rtt < 0) return false;
    uint64_t sampleTime = now - elapsed / 2;
    // Refused only when both its send time and its midpoint lie behind the newest seen.
    if (!(t1 >= latestProbeT1 || sampleTime >= latestProbeTimeNs)) {
        rejectedOutOfOrder += 1;
        return false;
    }
    std::erase_if(samples, [now](const Sample& s) { return now >= s.timeNs && now - s.timeNs > kWindowNs; });
    // With t1=1000, t2=1600, t3=1700, t4=1300 the offset is (600+400)/2 = 500 and the round trip
    // 300-100 = 200. Positive means the other clock is ahead.
    double offset = (double(static_cast<int64_t>(t2 - t1)) + double(static_cast<int64_t>(t3 - t4))) * 0.5;
    // Uneven travel can falsify an offset by at most half the round trip, here under 5 ms. A 50 ms
    // disagreement therefore means a clock moved, and the old samples are dropped.
    if (rtt < 10'000'000) {
        if (auto current = estimate(now); current && std::fabs(offset / 1e6 - current->offsetMs) > 50.0) {
            samples.clear();
            latestProbeTimeNs = 0;
        }
    }
    bool full = samples.size() >= kMaxSamples;
    samples.push_back({offset, double(rtt), sampleTime});
    if (full) samples.erase(samples.begin());
    latestProbeT1 = t1;
    latestProbeTimeNs = std::max(latestProbeTimeNs, sampleTime);
    return true;
}

std::optional<ClockOffsetEstimator::Estimate> ClockOffsetEstimator::estimate(uint64_t now) const {
    std::vector<Sample> window;
    for (const auto& s : samples) {
        if (now >= s.timeNs && now - s.timeNs <= kWindowNs) window.push_back(s);
    }
    if (window.size() < 5) return std::nullopt;

    // Each 2-second bucket keeps its least-round-trip sample (the later on ties).
    std::map<uint64_t, Sample> buckets;
    for (const auto& s : window) {
        uint64_t key = s.timeNs / 2'000'000'000ULL;
        auto it = buckets.find(key);
        if (it == buckets.end()) {
            buckets.emplace(key, s);
        } else if (s.rttNs <= it->second.rttNs) {
            it->second = s;
        }
    }
    std::vector<Sample> winners;
    for (const auto& [key, s] : buckets) winners.push_back(s);
    std::stable_sort(winners.begin(), winners.end(), [](const Sample& a, const Sample& b) { return a.timeNs < b.timeNs; });

    std::vector<Sample> kept = winners;
    // Drops slow trips by median deviation. For 2, 2, 3, 3 and 20 ms, m is 3 and d is 1, so the
    // limit is 7.4478 and 20 goes. Trips at or below the median always stay, so kept is never
    // empty.
    if (winners.size() > 4) {
        std::vector<double> rtts;
        for (const auto& s : winners) rtts.push_back(s.rttNs);
        double m = median(rtts);
        std::vector<double> deviations;
        for (double r : rtts) deviations.push_back(std::fabs(r - m));
        double d = median(deviations);
        kept.clear();
        for (const auto& s : winners) {
            if (s.rttNs <= m + 4.4478 * d) kept.push_back(s);
        }
    }

    double n = double(kept.size());
    double sumX = 0;
    double sumY = 0;
    std::vector<double> xs;
    for (const auto& s : kept) {
        // Seconds relative to now, negative for the past, which makes the intercept the offset at
        // now.
        double x = double(static_cast<int64_t>(now - s.timeNs)) / -1e9;
        xs.push_back(x);
        sumX += x;
        sumY += s.offsetNs;
    }
    double meanX = sumX / n;
    double meanY = sumY / n;
    double sxy = 0;
    double sxx = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        sxy += (xs[i] - meanX) * (kept[i].offsetNs - meanY);
        sxx += (xs[i] - meanX) * (xs[i] - meanX);
    }
    // With a single point sxx is 0; the line is then flat and the offset is the plain mean.
    double slope = sxx > 0 ? sxy / sxx : 0;
    double intercept = meanY - slope * meanX;
    double lowest = 0;
    double highest = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        double residual = kept[i].offsetNs - (slope * xs[i] + intercept);
        if (i == 0 || residual < lowest) lowest = residual;
        if (i == 0 || residual > highest) highest = residual;
    }
    std::vector<double> keptRtts;
    for (const auto& s : kept) keptRtts.push_back(s.rttNs);

    Estimate e;
    e.offsetMs = intercept / 1e6;
    // Nanoseconds per second are parts per billion: a slope of 2500 is 2.5 ppm.
    e.driftPpm = slope / 1000.0;
    e.rttMs = median(keptRtts) / 1e6;
    e.spreadMs = (highest - lowest) / 1e6;
    e.samples = static_cast<int64_t>(window.size());
    return e;
}

bool ClockOffsetMovingAverage::add(double x) {
    if (!std::isfinite(x)) {
        rejected += 1;
        consecutiveRejected += 1;
        return false;
    }
    if (auto m = mean(); m && std::fabs(x - *m) > 5.0) {
        rejected += 1;
        consecutiveRejected += 1;
        // With a mean of 2, nine values of 12 are refused and the tenth becomes the only sample.
        if (consecutiveRejected < 10) return false;
        // Ten refusals in a row: the level itself has moved.
        samples.clear();
        consecutiveRejected = 0;
        samples.push_back(x);
        return true;
    }
    consecutiveRejected = 0;
    bool full = samples.size() >= 30;
    samples.push_back(x);
    if (full) samples.erase(samples.begin());
    return true;
}

std::optional<double> ClockOffsetMovingAverage::mean() const {
    if (samples.empty()) return std::nullopt;
    double sum = 0;
    for (double v : samples) sum += v;
    return sum / double(samples.size());
}

std::optional<MachDeltaSampler::Interval> MachDeltaSampler::record(uint64_t tick) {
    // The first tick, or one that runs backwards, only sets a new base.
    if (!lastTick || tick < *lastTick) {
        lastTick = tick;
        return std::nullopt;
    }
    uint64_t delta = tick - *lastTick;
    lastTick = tick;
    if (delta == 0) return std::nullopt;
    if (nominalDeltaNs && *nominalDeltaNs != 0) {
        uint64_t lo = std::min(delta, *nominalDeltaNs);
        uint64_t hi = std::max(delta, *nominalDeltaNs);
        // A change of about a third either way counts as a new rate: from 9000, 12000 restarts the
        // nominal value, 11000 is smoothed.
        if (hi >= lo + lo / 3) {
            nominalDeltaNs = delta;
            jitterNs = 0;
            sampleCount += 1;
            return Interval{delta, 0, true};
        }
    }
    uint64_t ref = nominalDeltaNs ? *nominalDeltaNs : delta;
    // The new interval weighs a quarter: 10000 after 8000 gives 8500. Jitter is taken against the
    // old value, here 2000 before the cap.
    nominalDeltaNs = (delta + 3 * ref) / 4;
    uint64_t difference = delta > ref ? delta - ref : ref - delta;
    jitterNs = std::min(difference, jitterLimitNs);
    sampleCount += 1;
    return Interval{delta, jitterNs, false};
}

}  // namespace tarnwick
