#pragma once
// A captured X11 picture handed to the video pipeline as it is: the pipeline
// reads the capture's own pooled buffer in place and holds it while it reads,
// so the capture writes the next picture into another buffer. Nothing is
// copied on the way, whatever the picture's size.

#include <memory>
#include <vector>

#include "display/CaptureBackend.hpp"
#include "pipeline/CapturedFrame.hpp"

namespace tarnwick {

// The picture's pixels in place; none when there is no picture or its rows do
// not fit its buffer.
PixelBuffer framePixelsOf(std::shared_ptr<const CaptureSurface> surface);
// The changed rectangles in the pipeline's terms.
std::vector<PixelRect> changedRectsOf(const std::vector<DisplayRect>& dirty);

}  // namespace tarnwick
