/*
 * Maps codecs to and from their codec types and names, and turns a capture preset into the
 * settings of one encoding session. It keeps no state, so the calls need no order.
 */
#include "pipeline/VideoEncoder.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

uint32_t codecType(VideoCodec codec) { return codec == VideoCodec::hevc ? kCodecTypeHEVC : kCodecTypeH264; }

std::optional<VideoCodec> videoCodecFromCodecType(uint32_t type) {
    if (type == kCodecTypeH264) return VideoCodec::h264;
    if (type == kCodecTypeHEVC) return VideoCodec::hevc;
    return std::nullopt;
}

std::string_view toString(VideoCodec codec) { return codec == VideoCodec::hevc ? "hevc" : "h264"; }

int VideoEncoderSettings::keyFrameIntervalFrames() const {
    // Both limits are compared in frames: standard1440p gives 2.0 s at 30 frames a second, so 60
    // against a limit of 60. A duration too short for one frame floors to 0, which the last line
    // raises to 1.
    const double byDuration = std::floor(maxKeyFrameIntervalDuration * expectedFrameRate);
    const int frames = std::min(maxKeyFrameInterval, static_cast<int>(byDuration));
    return std::max(frames, 1);
}

VideoEncoderSettings videoEncoderSettings(DisplayCapturePreset preset) {
    const CapturePresetParameters p = parameters(preset);
    const bool standard = preset == DisplayCapturePreset::standard1440p;
    VideoEncoderSettings s;
    s.width = static_cast<uint32_t>(p.width);
    s.height = static_cast<uint32_t>(p.height);
    s.realTime = true;
    s.allowFrameReordering = false;
    s.expectedFrameRate = standard ? 30 : preset == DisplayCapturePreset::native5k ? 48 : 60;
    s.maxKeyFrameInterval = preset == DisplayCapturePreset::native5k ? 48 : 60;
    s.maxKeyFrameIntervalDuration = standard ? 2.0 : 1.0;
    s.maxFrameDelayCount = standard ? 1 : 0;
    s.averageBitRate = p.bitRate;
    s.prioritizeEncodingSpeedOverQuality = !standard;
    return s;
}

}  // namespace tarnwick
