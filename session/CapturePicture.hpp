#pragma once
// What one capture start decided the picture is made of. The capture start
// fills it once; the stream configuration and the pipeline set-up read it.

#include <cstdint>
#include <string>

#include "display/PixelFormat.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

enum class ScrollCopyMode { off = 0, on = 1, verify = 2 };

struct CapturePicture {
    DisplayCapturePreset preset = DisplayCapturePreset::standard1440p;
    bool rawNV12 = false;  // raw capture is never requested
    bool tiles = false;
    uint32_t displayID = 0;
    DeepColour deep = DeepColour::off;
    ScrollCopyMode scrollCopy = ScrollCopyMode::off;
    uint32_t codec = fourCC('a', 'v', 'c', '1');
    std::string routeLabel;
    bool operator==(const CapturePicture&) const = default;
};

}  // namespace tarnwick
