#pragma once
// Bandwidth adaptation of USB cable links: four times a second the monitor
// samples the pipeline's link figures and moves a target bit rate and a coarse
// quality rung down fast when the send queue backs up, up slowly while it keeps
// up. The pipeline supplies the samples and takes each new quality's target as
// its adaptive budget.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/Clock.hpp"

namespace tarnwick {

struct BandwidthLinkSample {
    double throughputBitsPerSecond = 0;
    int queuedFrames = 0;
    int queueCapacity = 0;
    bool operator==(const BandwidthLinkSample&) const = default;
};

enum class BandwidthQualityRung { minimal, reduced, full };
std::string_view toString(BandwidthQualityRung rung);

struct BandwidthQuality {
    BandwidthQualityRung rung = BandwidthQualityRung::full;
    double targetBitsPerSecond = 0;
    bool operator==(const BandwidthQuality&) const = default;
};

struct BandwidthAdaptationPolicy {
    double ceilingBitsPerSecond = 0;
    double targetBitsPerSecond = 0;
    BandwidthQualityRung rung = BandwidthQualityRung::full;
    int keepingUpIntervals = 0;

    explicit BandwidthAdaptationPolicy(double ceiling)
        : ceilingBitsPerSecond(ceiling), targetBitsPerSecond(ceiling > 0 ? ceiling : 0) {}

    std::pair<BandwidthQualityRung, double> update(const BandwidthLinkSample& sample);
    static BandwidthQualityRung rungFor(BandwidthQualityRung previous, double target, double ceiling);
    bool operator==(const BandwidthAdaptationPolicy&) const = default;
};

// Ticks every 0.25 s on its clock (the clock's schedule runs blocks on the
// monitor's own serial queue). The provider is called before and `apply` after
// the monitor's lock is held.
class BandwidthAdaptationMonitor : public std::enable_shared_from_this<BandwidthAdaptationMonitor> {
public:
    using SampleProvider = std::function<BandwidthLinkSample()>;
    using Apply = std::function<void(const BandwidthQuality&)>;

    BandwidthAdaptationMonitor(double ceiling, SampleProvider provider, Apply apply, Clock clock);

    // The first tick runs at once; later ones every 0.25 s until stop().
    void start();
    void stop();
    // One sample and, when the quality changed, one apply.
    void tick();
    int changeCount() const;
    std::optional<BandwidthQuality> lastQuality() const;

private:
    void scheduleNext();

    const double ceilingBitsPerSecond_;
    SampleProvider sampleProvider_;
    Apply apply_;
    Clock clock_;
    mutable std::mutex lock_;
    BandwidthAdaptationPolicy policy_;             // guarded by lock_
    std::optional<BandwidthQuality> lastQuality_;  // guarded by lock_
    int changeCountValue_ = 0;                     // guarded by lock_
    bool running_ = false;                         // guarded by lock_
};

}  // namespace tarnwick
