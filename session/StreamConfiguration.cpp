#include "session/StreamConfiguration.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "protocol/EnvironmentReaders.hpp"

namespace tarnwick {
namespace {

constexpr uint32_t kPixelFormat420v = fourCC('4', '2', '0', 'v');
constexpr int64_t kTileQueueDepthFloor = 8;

int64_t presetQueueDepth(DisplayCapturePreset preset) {
    return parameters(preset).deepCaptureQueue ? 5 : 3;
}

int64_t queueDepthFor(const CapturePicture& picture, const StreamConfigurationEnvironment& environment) {
    const int64_t presetDefault = presetQueueDepth(picture.preset);
    if (environment.queueDepth) {
        // An explicit "QD" wins for tiles as well; a text that is no number keeps the preset default.
        return parseDecimalInteger(*environment.queueDepth).value_or(presetDefault);
    }
    return picture.tiles ? std::max(presetDefault, kTileQueueDepthFloor) : presetDefault;
}

int64_t frameRateFor(const CapturePicture& picture, const StreamConfigurationEnvironment& environment) {
    if (environment.frameRateOverride && *environment.frameRateOverride > 0 &&
        *environment.frameRateOverride <= std::numeric_limits<int32_t>::max()) {
        return *environment.frameRateOverride;
    }
    return screenCaptureFrameRate(picture.preset, environment.refreshOverride);
}

void chooseFormat(StreamConfiguration& configuration, const CapturePicture& picture, bool hdrToneMapping,
                  const CapturePlatformCapabilities& platform) {
    if (!picture.tiles) {
        configuration.pixelFormat = kPixelFormat420v;
        configuration.colourSpace = CaptureColourSpace::unset;
    } else if (picture.deep == DeepColour::off) {
        configuration.pixelFormat = kPixelFormatBGRA;
        configuration.colourSpace =
            hdrToneMapping ? CaptureColourSpace::extendedLinearDisplayP3 : CaptureColourSpace::displayP3;
    } else {
        configuration.pixelFormat = hdrToneMapping ? kPixelFormatRGhA : kPixelFormatL10R;
        configuration.colourSpace =
            hdrToneMapping ? CaptureColourSpace::extendedLinearDisplayP3 : CaptureColourSpace::displayP3;
    }
    if (!platform.hdrCapture) return;
    if (picture.tiles && hdrToneMapping) configuration.dynamicRange = CaptureDynamicRange::hdrLocalDisplay;
    if (picture.deep == DeepColour::hdr) {
        configuration.dynamicRange = CaptureDynamicRange::hdrCanonicalDisplay;
        configuration.colourSpace = CaptureColourSpace::displayP3PQ;
    }
}

}  // namespace

CapturePlatformCapabilities x11CaptureCapabilities() {
    return CapturePlatformCapabilities{.hdrCapture = false};
}

StreamConfigurationEnvironment StreamConfigurationEnvironment::fromProcess() {
    StreamConfigurationEnvironment environment;
    if (const char* qd = std::getenv("QD")) environment.queueDepth = std::string(qd);
    environment.frameRateOverride = screenCaptureFrameRateOverride();
    environment.refreshOverride = virtualDisplayRefreshOverride();
    return environment;
}

CaptureStreamConfiguration StreamConfiguration::forCaptureBackend() const {
    CaptureStreamConfiguration out;
    out.width = width;
    out.height = height;
    out.minimumFrameInterval = minimumFrameInterval();
    out.queueDepth = static_cast<int>(queueDepth);
    out.pixelFormat = pixelFormat;
    out.showsCursor = showsCursor;
    return out;
}

StreamConfiguration makeStreamConfiguration(const CapturePicture& picture, bool showsCursor, bool hdrToneMapping,
                                            const StreamConfigurationEnvironment& environment,
                                            const CapturePlatformCapabilities& platform) {
    StreamConfiguration configuration;
    const CapturePresetParameters preset = parameters(picture.preset);
    configuration.width = static_cast<uint32_t>(preset.width);
    configuration.height = static_cast<uint32_t>(preset.height);
    configuration.frameRate = frameRateFor(picture, environment);
    configuration.queueDepth = queueDepthFor(picture, environment);
    chooseFormat(configuration, picture, hdrToneMapping, platform);
    configuration.shouldBeOpaque = true;
    configuration.showsCursor = showsCursor;
    configuration.scalesToFit = true;
    configuration.captureResolution = picture.preset <= DisplayCapturePreset::smooth1800p60
                                          ? CaptureResolution::nominal
                                          : CaptureResolution::best;
    return configuration;
}

}  // namespace tarnwick
