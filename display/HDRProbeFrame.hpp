#pragma once
// What the capture pipeline hands the app's HDR probe for every frame: the
// frame's pixels in place (no copy), its size and pixel-format code. Kept apart
// from HDRProbe.hpp so the pipeline's translation units need not see the
// probe's own picture type.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnwick {

struct HDRProbeFrame {
    uint32_t pixelFormat = 0;  // four-character code ('l10r', 'BGRA', …)
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    const uint8_t* pixels = nullptr;  // height rows, bytesPerRow apart
};

// The app's one probe (HDRProbe::shared()): every captured frame, with its
// display time (uptime nanoseconds) when known. Cheap while no run is active:
// the marker file is looked at no more than once a second.
void observeFrameWithSharedHDRProbe(const HDRProbeFrame& frame, std::optional<uint64_t> displayTime);
// The display the app captures (none once no capture runs).
void setSharedHDRProbeDisplay(std::optional<uint32_t> display);

}  // namespace tarnwick
