#pragma once
// Samples the refresh ticks of displays for the virtual-display clock guard.
// Ticks arrive through a port; on X11 the backend ticks a steady timer at the
// display's mode rate (the server offers no per-output vblank to an Xvfb or
// RandR-monitor display).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

class DisplayConfiguration;

// One display's tick source. Callbacks run on the link's own thread and give the
// frame's output time in milliseconds of host time.
class DisplayLink {
public:
    virtual ~DisplayLink() = default;
    virtual void start(std::function<void(double hostMs)> onTick) = 0;
    virtual void stop() = 0;
};

// Makes a link for a display; null when the display has none.
using DisplayLinkFactory = std::function<std::unique_ptr<DisplayLink>(DisplayID)>;

// A link that ticks every 1/refreshHz seconds on a thread of its own, with the
// tick times of the monotonic clock.
std::unique_ptr<DisplayLink> makeTimerDisplayLink(double refreshHz);

namespace DisplayLinkSampler {

using Ticks = std::map<DisplayID, std::vector<double>>;

// Samples every display for `seconds` on a utility queue, then calls `completion`
// there with the ticks of each display that had a link.
void sampleTicks(const std::vector<DisplayID>& displays, double seconds, const DisplayLinkFactory& factory,
                 std::function<void(Ticks)> completion);
// The same, blocking the caller (the sampling worker).
Ticks sampleTicksNow(const std::vector<DisplayID>& displays, double seconds, const DisplayLinkFactory& factory);

// The first online display (of at most 16) that is built in and awake: the yardstick.
std::optional<DisplayID> awakeBuiltInDisplay(DisplayConfiguration& configuration);

}  // namespace DisplayLinkSampler
}  // namespace tarnwick
