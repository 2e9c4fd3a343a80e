#pragma once
// The video encoder port over libavcodec. A hardware encoder through VA-API
// (h264_vaapi, hevc_vaapi) when a VA-API device opens, else the software
// encoders libx264 (H.264) or libx265 (HEVC). Pictures are converted from
// BGRA with libswscale (BT.709, video range) and the byte-stream output is
// rewritten as length-prefixed units with the parameter sets split out.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/VideoEncoder.hpp"

namespace tarnwick {

enum class LibavEncoderKind { vaapi, software };

// How the session's compression properties become libavcodec settings:
// real time → the zero-latency tune (software) or one frame in flight beyond
// the allowed delay (VA-API); no frame reordering → no B-frames; key-frame
// interval → GOP size; average bit rate → bit rate; speed over quality → the
// fastest preset, else a fast one; the Main profile.
struct LibavEncoderOptions {
    std::string encoderName;
    int gopSize = 0;
    int maxBFrames = 0;
    int64_t bitRate = 0;
    int frameRate = 0;
    std::vector<std::pair<std::string, std::string>> privateOptions;  // set on the encoder's own options
    bool operator==(const LibavEncoderOptions&) const = default;
};
LibavEncoderOptions libavEncoderOptions(const VideoEncoderSettings& settings, VideoCodec codec, LibavEncoderKind kind);

// A session of the settings' size, or nothing when no encoder opens.
std::unique_ptr<VideoEncoder> makeLibavVideoEncoder(VideoCodec codec, const VideoEncoderSettings& settings,
                                                    VideoEncoderOutput output);

}  // namespace tarnwick
