#pragma once
// The last resort of an X11 stream: when the capture backend lists no display
// to capture but one is online, a display stream of that display feeds the
// running pipeline whole pictures. Every tick of the stream reaches the hooks
// first (the port's capture health, then the pipeline's capture status with
// the display time), then the display-stream capture that hands the picture on.

#include <functional>
#include <memory>

#include "display/CaptureBackend.hpp"
#include "display/CaptureHealth.hpp"
#include "display/DisplayGeometry.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class DispatchQueue;
class DisplayStreamPlatform;
class StreamingPipeline;

struct X11DirectCaptureHooks {
    // The running pipeline; none: the pictures are dropped.
    std::function<std::shared_ptr<StreamingPipeline>()> pipeline;
    // Every tick of the stream, picture or not (on the stream's queue).
    std::function<void(CaptureFrameStatus status)> tick;
};

// A started display-stream capture of `display` at the preset's size, the
// pointer drawn in only with `showCursor`; none when the platform makes no
// stream or the stream does not start. Its frames arrive on `queue`.
std::shared_ptr<DirectCapture> startX11DirectCapture(std::shared_ptr<DisplayStreamPlatform> platform, DisplayID display,
                                                     DisplayCapturePreset preset, bool showCursor,
                                                     std::shared_ptr<DispatchQueue> queue, X11DirectCaptureHooks hooks);

}  // namespace tarnwick
