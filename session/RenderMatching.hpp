#pragma once
// Render matching: in Extend, a virtual display made for the stream, so that
// the capture reads the picture pixel for pixel. Its mode in points is half
// the preset's stream and its backing store twice the mode, the stream's
// size (on X11 the display's monitor is the backing's size).

#include <cstdint>
#include <string>

#include "protocol/SharedChoices.hpp"

namespace tarnwick {

struct RenderMatching {
    uint32_t modeWidth = 0, modeHeight = 0;
    uint32_t backingWidth = 0, backingHeight = 0;
    uint32_t streamWidth = 0, streamHeight = 0;
    bool operator==(const RenderMatching&) const = default;
};

RenderMatching renderMatchingFor(DisplayCapturePreset preset);

// "Tarnwick: render matching on, virtual display mode WxH (backing WxH) for WxH stream".
std::string renderMatchingLine(const RenderMatching& matching);

}  // namespace tarnwick
