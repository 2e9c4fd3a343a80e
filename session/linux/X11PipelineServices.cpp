#include "session/linux/X11PipelineServices.hpp"

#include <vector>

#include "display/DisplayConfiguration.hpp"
#include "display/DisplayLinkSampler.hpp"
#include "display/VirtualDisplayPlatform.hpp"
#include "links/ClockProbe.hpp"
#include "pipeline/BandwidthAdaptation.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "pipeline/VideoPipelineServices.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {
constexpr double nominalHz = 60.0;
}  // namespace

std::function<void(VideoPipelineServices&)> x11PipelineServices(X11PipelineHooks hooks) {
    return [hooks = std::move(hooks)](VideoPipelineServices& services) {
        if (hooks.isScreenLocked) services.isScreenLocked = hooks.isScreenLocked;
        if (hooks.lateCatchDesktop.windows) services.lateCatchDesktop = hooks.lateCatchDesktop;
        if (auto queue = hooks.mainQueue)
            services.mainWork = [queue](std::function<void()> work) { queue->async(std::move(work)); };
        if (!hooks.healthSessionID.empty() && hooks.healthClockEvent) {
            services.healthSessionID = hooks.healthSessionID;
            services.healthClockEvent = hooks.healthClockEvent;
        }
        if (!hooks.clockProbe.expired()) {
            // The probe is held weakly: a verdict after it has gone is dropped.
            services.onClockRegime = [probe = hooks.clockProbe, wallNowNs = services.wallNowNs](
                                         TarnClockRegime::Verdict verdict) {
                auto held = probe.lock();
                if (held && wallNowNs) held->noteRegime(verdict, double(wallNowNs()) / 1e6);
            };
        }
    };
}

std::shared_ptr<BandwidthAdaptationMonitor> makeBandwidthAdaptation(
    const std::shared_ptr<VideoPipeline>& pipeline, TransportKind kind, double ceiling,
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
    if (!pipeline || kind != TransportKind::usbCable || !(ceiling > 0)) return nullptr;
    if (!environment || environment("TK_USB_ADAPTIVE_BANDWIDTH") != std::optional<std::string>("1")) return nullptr;
    std::weak_ptr<VideoPipeline> weak = pipeline;
    auto provider = [weak] {
        auto pipeline = weak.lock();
        return pipeline ? pipeline->linkSample() : BandwidthLinkSample{};
    };
    auto apply = [weak](const BandwidthQuality& quality) {
        if (auto pipeline = weak.lock()) pipeline->setAdaptiveBudget(quality.targetBitsPerSecond);
    };
    return std::make_shared<BandwidthAdaptationMonitor>(
        ceiling, std::move(provider), std::move(apply),
        Clock::on(DispatchQueue::make("app.tarnwick.monitor.sender.bandwidth-adaptation")));
}

std::optional<double> builtInRefreshRate(VirtualDisplayPlatform* platform, DisplayConfiguration* displays) {
    if (!platform || !displays) return std::nullopt;
    const auto builtIn = DisplayLinkSampler::awakeBuiltInDisplay(*displays);
    if (!builtIn) return std::nullopt;
    const auto mode = platform->currentMode(*builtIn);
    if (!mode || !(mode->refreshRate > 0)) return std::nullopt;
    return mode->refreshRate;
}

void sampleVirtualDisplayClock(DisplayID virtualDisplay, std::shared_ptr<VirtualDisplayPlatform> platform,
                               std::shared_ptr<DisplayConfiguration> displays, double seconds,
                               std::shared_ptr<DispatchQueue> replyQueue,
                               std::function<void(VirtualDisplayClock::Verdict, int)> done) {
    std::optional<DisplayID> reference;
    if (displays) reference = DisplayLinkSampler::awakeBuiltInDisplay(*displays);
    std::vector<DisplayID> sampled{virtualDisplay};
    if (reference && *reference != virtualDisplay) sampled.push_back(*reference);
    // On X11 a display's link ticks a steady timer at its current mode's rate.
    DisplayLinkFactory links = [platform](DisplayID id) -> std::unique_ptr<DisplayLink> {
        const auto mode = platform ? platform->currentMode(id) : std::nullopt;
        return mode ? makeTimerDisplayLink(mode->refreshRate) : nullptr;
    };
    DisplayLinkSampler::sampleTicks(
        sampled, seconds, links,
        [virtualDisplay, reference, replyQueue, done = std::move(done)](DisplayLinkSampler::Ticks ticks) {
            const auto& own = ticks[virtualDisplay];
            const std::vector<double> yardstick = reference ? ticks[*reference] : std::vector<double>{};
            auto verdict = VirtualDisplayClock::diagnose(own, yardstick, nominalHz);
            const int deviations = VirtualDisplayClock::slipIntervals(own, yardstick, nominalHz).value_or(0);
            replyQueue->async([done, verdict = std::move(verdict), deviations] { done(verdict, deviations); });
        });
}

}  // namespace tarnwick
