/*
 * Turns link samples into a target bit rate and a quality rung and reports each change. The policy
 * is plain state without a lock of its own; the monitor owns one and touches it only under its
 * mutex. After start(), a chain of scheduled blocks runs tick(), each block queueing the next,
 * until stop() clears the running flag. The monitor has to be owned by a shared_ptr, because the
 * chain refers to it through weak_from_this().
 */
#include "pipeline/BandwidthAdaptation.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {
constexpr double floorBitsPerSecond = 20'000'000;
constexpr int keepingUpToRise = 5;
constexpr double tickSeconds = 0.25;
}  // namespace

std::string_view toString(BandwidthQualityRung rung) {
    switch (rung) {
        case BandwidthQualityRung::minimal: return "minimal";
        case BandwidthQualityRung::reduced: return "reduced";
        case BandwidthQualityRung::full: return "full";
    }
    return "full";
}

// The limits for rising lie above those for falling, so a target near a limit does not flip the
// rung. With a ceiling of 100 Mbit/s, a target of 72 keeps full at full (0.72 >= 0.7) but also
// keeps reduced at reduced (0.72 < 0.75). From minimal the way to full takes two calls.
BandwidthQualityRung BandwidthAdaptationPolicy::rungFor(BandwidthQualityRung previous, double target, double ceiling) {
    if (!std::isfinite(target) || ceiling <= 0) return previous;
    const double r = target / ceiling;
    using R = BandwidthQualityRung;
    switch (previous) {
        case R::minimal: return r >= 0.35 ? R::reduced : R::minimal;
        case R::reduced: return r >= 0.75 ? R::full : r >= 0.3 ? R::reduced : R::minimal;
        case R::full: return r >= 0.7 ? R::full : r >= 0.3 ? R::reduced : R::minimal;
    }
    return previous;
}

std::pair<BandwidthQualityRung, double> BandwidthAdaptationPolicy::update(const BandwidthLinkSample& sample) {
    const double throughput = sample.throughputBitsPerSecond;
    if (!std::isfinite(throughput) || throughput <= 0) {
        // Without a usable figure the target stays as it is, but the run of good intervals starts
        // again.
        keepingUpIntervals = 0;
    } else if (sample.queueCapacity > 0 && sample.queuedFrames >= sample.queueCapacity) {
        keepingUpIntervals = 0;
        // A full queue lowers the target only when the throughput is clearly under it: at a target
        // of 100 Mbit/s, a throughput of 80 gives 68, while 96 changes nothing.
        if (throughput < 0.95 * targetBitsPerSecond) {
            targetBitsPerSecond = std::max(0.85 * throughput, floorBitsPerSecond);
            rung = rungFor(rung, targetBitsPerSecond, ceilingBitsPerSecond);
        }
    } else {
        keepingUpIntervals += 1;
        // Five good intervals in a row earn one rise of 10 percent, and the count starts over: 68
        // Mbit/s becomes 74.8, then 82.28 after five more.
        if (keepingUpIntervals >= keepingUpToRise) {
            keepingUpIntervals = 0;
            if (targetBitsPerSecond < ceilingBitsPerSecond) {
                targetBitsPerSecond = std::min(1.1 * targetBitsPerSecond, ceilingBitsPerSecond);
                rung = rungFor(rung, targetBitsPerSecond, ceilingBitsPerSecond);
            }
        }
    }
    return {rung, targetBitsPerSecond};
}

BandwidthAdaptationMonitor::BandwidthAdaptationMonitor(double ceiling, SampleProvider provider, Apply apply, Clock clock)
    : ceilingBitsPerSecond_(ceiling),
      sampleProvider_(std::move(provider)),
      apply_(std::move(apply)),
      clock_(std::move(clock)),
      policy_(ceiling) {}

void BandwidthAdaptationMonitor::start() {
    {
        std::lock_guard guard(lock_);
        if (running_) return;
        running_ = true;
    }
    std::weak_ptr<BandwidthAdaptationMonitor> weak = weak_from_this();
    // The weak pointer keeps a waiting block from prolonging the monitor's life; once the monitor
    // is gone the block does nothing.
    clock_.schedule(0, [weak] {
        if (auto self = weak.lock()) self->scheduleNext();
    });
}

// The waiting block is not cancelled; it finds the flag cleared and queues no successor.
void BandwidthAdaptationMonitor::stop() {
    std::lock_guard guard(lock_);
    running_ = false;
}

void BandwidthAdaptationMonitor::scheduleNext() {
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
    }
    // Called with the lock released, since tick() takes the same non-recursive mutex.
    tick();
    std::weak_ptr<BandwidthAdaptationMonitor> weak = weak_from_this();
    clock_.schedule(tickSeconds, [weak] {
        if (auto self = weak.lock()) self->scheduleNext();
    });
}

void BandwidthAdaptationMonitor::tick() {
    const BandwidthLinkSample sample = sampleProvider_ ? sampleProvider_() : BandwidthLinkSample{};
    BandwidthQuality quality;
    {
        std::lock_guard guard(lock_);
        const auto [rung, target] = policy_.update(sample);
        quality = BandwidthQuality{rung, target};
        // lastQuality_ is empty at first, so the first tick always applies. Later a changed target
        // is enough, even on the same rung.
        if (lastQuality_ && *lastQuality_ == quality) return;
        lastQuality_ = quality;
        changeCountValue_ += 1;
    }
    if (apply_) apply_(quality);
}

int BandwidthAdaptationMonitor::changeCount() const {
    std::lock_guard guard(lock_);
    return changeCountValue_;
}

std::optional<BandwidthQuality> BandwidthAdaptationMonitor::lastQuality() const {
    std::lock_guard guard(lock_);
    return lastQuality_;
}

}  // namespace tarnwick
