#pragma once
// The capture stream's configuration for one picture: size, frame interval,
// queue depth, pixel format, colour space, dynamic range, cursor and
// resolution. A pure function of the picture, the environment values it
// honours and what the platform's capture can do, so every row of the table
// can be checked without a display. The X11 capture has no HDR formats, so
// there the table always falls to its SDR rows.

#include <cstdint>
#include <optional>
#include <string>

#include "display/CaptureBackend.hpp"
#include "session/CapturePicture.hpp"

namespace tarnwick {

// What the platform's screen capture offers beyond plain BGRA.
struct CapturePlatformCapabilities {
    bool hdrCapture = false;  // HDR dynamic ranges and the PQ colour space
    bool operator==(const CapturePlatformCapabilities&) const = default;
};
// The X11 capture (XShm + XDamage): 8-bit BGRA only, no HDR.
CapturePlatformCapabilities x11CaptureCapabilities();

enum class CaptureColourSpace { unset, displayP3, extendedLinearDisplayP3, displayP3PQ };
enum class CaptureDynamicRange { unset = 0, hdrLocalDisplay = 1, hdrCanonicalDisplay = 2 };
enum class CaptureResolution { best = 1, nominal = 2 };

// The environment values the configuration honours, read once per start.
struct StreamConfigurationEnvironment {
    std::optional<std::string> queueDepth;      // "QD" as set (present even when not a number)
    std::optional<int64_t> frameRateOverride;   // "TK_SCK_FPS", above 0
    std::optional<double> refreshOverride;      // "TK_VD_HZ"
    static StreamConfigurationEnvironment fromProcess();
};

struct StreamConfiguration {
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t frameRate = 60;  // minimum frame interval is 1 / frameRate
    int64_t queueDepth = 3;
    uint32_t pixelFormat = kPixelFormatBGRA;
    CaptureColourSpace colourSpace = CaptureColourSpace::unset;
    CaptureDynamicRange dynamicRange = CaptureDynamicRange::unset;
    bool shouldBeOpaque = true;
    bool showsCursor = true;
    bool scalesToFit = true;
    CaptureResolution captureResolution = CaptureResolution::nominal;

    double minimumFrameInterval() const { return 1.0 / static_cast<double>(frameRate); }
    // The record the capture backend takes.
    CaptureStreamConfiguration forCaptureBackend() const;
    bool operator==(const StreamConfiguration&) const = default;
};

StreamConfiguration makeStreamConfiguration(const CapturePicture& picture, bool showsCursor, bool hdrToneMapping,
                                            const StreamConfigurationEnvironment& environment,
                                            const CapturePlatformCapabilities& platform);

// Raw (uncompressed NV12) capture is never requested.
constexpr bool rawCaptureRequested() { return false; }

}  // namespace tarnwick
