/*
 * Measures how fast bytes leave on the link over sliding time windows and derives a saturation
 * flag from one of those rates. In FormatPolicy both recording and advancing first prune old
 * samples and then judge the flag again, so it always follows the window just updated.
 * TileBandwidthTracker only stores samples and reports a rate.
 */
#include "tiles/EncoderNeighbours.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

void FormatPolicy::reset() {
    wireByteSamples.clear();
    lastMeasurementNs.reset();
    simulatedBitsPerSecond.reset();
    velocities.clear();
    isSaturated = false;
}

double FormatPolicy::currentWireBitsPerSecond() const {
    if (simulatedBitsPerSecond) return *simulatedBitsPerSecond;
    double bytes = 0;
    for (const auto& s : wireByteSamples) bytes += double(s.bytes);
    // The window is half a second, hence the factor 2: 178125000 bytes in it make 2.85e9 bit/s.
    return bytes * 8.0 * 2.0;
}

void FormatPolicy::prune(uint64_t t) {
    if (lastMeasurementNs && t < *lastMeasurementNs) {
        wireByteSamples.clear();
        isSaturated = false;
    }
    lastMeasurementNs = t;
    // Below one window length, t - windowNs would wrap around as an unsigned value and drop valid
    // samples.
    if (t >= windowNs) {
        std::erase_if(wireByteSamples, [t](const WireBytes& s) { return s.timestampNs <= t - windowNs; });
    }
}

void FormatPolicy::updateSaturation() {
    if (!isEnabled || !isUSBSuperspeed) return;
    const double rate = currentWireBitsPerSecond();
    if (!std::isfinite(rate)) return;
    // Between the two thresholds the flag keeps its value, so a rate hovering near one limit does
    // not flip it back and forth.
    if (rate > saturatedAbove) isSaturated = true;
    else if (rate < clearBelow) isSaturated = false;
}

void FormatPolicy::recordWireBytes(int64_t bytes, uint64_t timestampNs) {
    if (!isEnabled || !isUSBSuperspeed || bytes < 0) return;
    // Taking the later time means a late report never looks like a clock reset to prune. The
    // sample still keeps its own timestamp, so the deque may be out of order.
    const uint64_t t = lastMeasurementNs ? std::max(timestampNs, *lastMeasurementNs) : timestampNs;
    prune(t);
    if (bytes != 0 && (t < windowNs || timestampNs > t - windowNs)) wireByteSamples.push_back({timestampNs, bytes});
    updateSaturation();
}

void FormatPolicy::advance(uint64_t nowNs) {
    if (!isEnabled || !isUSBSuperspeed) return;
    prune(nowNs);
    updateSaturation();
}

namespace MotionPolicy {

void TileBandwidthTracker::record(uint64_t bytes, uint64_t nowNs) {
    samples.emplace_back(nowNs, bytes);
    while (!samples.empty() && nowNs > samples.front().first &&
           nowNs - samples.front().first > windowDurationNs)
        samples.pop_front();
}

double TileBandwidthTracker::bitsPerSecond(uint64_t nowNs) const {
    uint64_t bytes = 0;
    // A sample stamped later than nowNs is counted, and testing that first avoids an unsigned wrap
    // in the subtraction.
    for (const auto& s : samples)
        if (nowNs < s.first || nowNs - s.first <= windowDurationNs) bytes += s.second;
    const double seconds = double(windowDurationNs) / 1e9;
    return seconds > 0 ? double(bytes) * 8.0 / seconds : 0;
}

}  // namespace MotionPolicy

}  // namespace tarnwick
