#pragma once
// What the X11 streaming adds to the app's pipeline services: the session's
// hooks (screen lock, the late-catch desktop, the main queue, the clock
// probe that hears the clock verdicts), the bandwidth
// adaptation of a USB cable link, and the virtual display's clock measurement
// through timer display links at each display's mode rate.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/DisplayGeometry.hpp"
#include "display/VirtualDisplayClock.hpp"
#include "links/TransportKind.hpp"
#include "pipeline/LateCatchReport.hpp"

namespace tarnwick {

class BandwidthAdaptationMonitor;
class ClockProbe;
class DisplayConfiguration;
class DispatchQueue;
class VideoPipeline;
class VirtualDisplayPlatform;
struct VideoPipelineServices;
struct HealthClockEvent;

struct X11PipelineHooks {
    std::function<bool()> isScreenLocked;  // empty: never locked
    LateCatchDesktop lateCatchDesktop;
    std::shared_ptr<DispatchQueue> mainQueue;  // the motion observer's
    // The session's clock probe, told each clock verdict with the wall time;
    // none: the verdicts stay in the pipeline.
    std::weak_ptr<ClockProbe> clockProbe;
    // The session's id in the health log and its clock rows' sink; an empty id: no rows.
    std::string healthSessionID;
    std::function<void(const HealthClockEvent&)> healthClockEvent;
};

// Completes the app's services of one pipeline with the hooks.
std::function<void(VideoPipelineServices&)> x11PipelineServices(X11PipelineHooks hooks);

// A running adaptation for a USB cable link whose ceiling is above 0 with
// "TK_USB_ADAPTIVE_BANDWIDTH" "1"; none otherwise. It samples the pipeline's
// link figures and hands each new quality's target to the pipeline, holding
// it weakly.
std::shared_ptr<BandwidthAdaptationMonitor> makeBandwidthAdaptation(
    const std::shared_ptr<VideoPipeline>& pipeline, TransportKind kind, double ceiling,
    const std::function<std::optional<std::string>(std::string_view)>& environment);

// The clock guard's measurement: the virtual display's ticks, and the awake
// built-in display's as the yardstick, for `seconds`; the verdict against
// 60 Hz and the quarter-refresh deviations go to `done` on `replyQueue`.
void sampleVirtualDisplayClock(DisplayID virtualDisplay, std::shared_ptr<VirtualDisplayPlatform> platform,
                               std::shared_ptr<DisplayConfiguration> displays, double seconds,
                               std::shared_ptr<DispatchQueue> replyQueue,
                               std::function<void(VirtualDisplayClock::Verdict, int)> done);

// The awake built-in display's refresh rate; none without one or its mode.
std::optional<double> builtInRefreshRate(VirtualDisplayPlatform* platform, DisplayConfiguration* displays);

}  // namespace tarnwick
