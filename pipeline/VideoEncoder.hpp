#pragma once
// The video route's encoder port: one compression session for one stream.
//
// Contract. The owner makes an encoder for a codec and a set of settings, then
// calls encode() with each BGRA picture (scaled to the session's size when it
// differs). Each compressed frame comes out through the output closure given at
// creation, on the thread that calls encode() or finish(), before that call
// returns; the owner moves the handling to its own queue, and the closure never
// calls the encoder back. Every frame that comes out carries its data as 4-byte
// big-endian length-prefixed NAL units with the parameter sets taken out; key
// frames carry the stream's current parameter sets beside the data. An output
// with a status other than ok has no frame. The encoder is not locked: one
// caller at a time. Destroying it drops the frames still inside; finish()
// delivers them first and ends the session.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "pipeline/BgraPicture.hpp"
#include "platform/Bytes.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

// The stream's codec; the value is the codec byte of the parameter-set packet.
enum class VideoCodec : uint8_t { h264 = 1, hevc = 2 };

// The four-character codec types the routes name codecs by ('avc1', 'hvc1').
inline constexpr uint32_t kCodecTypeH264 = 0x61766331;
inline constexpr uint32_t kCodecTypeHEVC = 0x68766331;
uint32_t codecType(VideoCodec codec);
std::optional<VideoCodec> videoCodecFromCodecType(uint32_t type);
std::string_view toString(VideoCodec codec);

// The compression properties of one session. The encoder always uses the Main
// profile at an automatic level.
struct VideoEncoderSettings {
    uint32_t width = 0;
    uint32_t height = 0;
    bool realTime = true;
    bool allowFrameReordering = false;
    int expectedFrameRate = 60;
    int maxKeyFrameInterval = 60;             // frames
    double maxKeyFrameIntervalDuration = 1;  // seconds
    int maxFrameDelayCount = 0;               // frames the encoder may hold back
    int64_t averageBitRate = 0;               // bits per second
    bool prioritizeEncodingSpeedOverQuality = true;
    bool operator==(const VideoEncoderSettings&) const = default;

    // Frames between key frames: the smaller of the frame limit and the
    // duration limit at the expected frame rate, at least 1.
    int keyFrameIntervalFrames() const;
};

// The settings of a capture preset, at the preset's encoder size.
VideoEncoderSettings videoEncoderSettings(DisplayCapturePreset preset);

struct EncodedVideoFrame {
    VideoCodec codec = VideoCodec::h264;
    bool keyFrame = false;
    Bytes data;                        // length-prefixed NAL units, parameter sets removed
    std::vector<Bytes> parameterSets;  // key frames only: VPS (HEVC), SPS, PPS in stream order
    int64_t presentationTimeNs = 0;    // as given to encode(), to the microsecond
    bool operator==(const EncodedVideoFrame&) const = default;
};

enum class VideoEncodeStatus { ok, encoderError };

using VideoEncoderOutput = std::function<void(VideoEncodeStatus status, std::optional<EncodedVideoFrame> frame)>;

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;

    // Compresses one picture; answers whether the encoder took it. A refused
    // picture gives no output and is not retried. `forceKeyFrame` makes this
    // frame a key frame. Presentation times should rise; one that does not is
    // moved just after the previous one.
    virtual bool encode(const BgraPicture& picture, int64_t presentationTimeNs, bool forceKeyFrame) = 0;
    // Delivers every frame still inside the encoder; afterwards encode() refuses.
    virtual void finish() = 0;
    // Whether the frames are compressed in software rather than by a hardware encoder.
    virtual bool isSoftware() const = 0;
    virtual VideoCodec codec() const = 0;
    // The encoder's own name, for log lines ("libx264", "h264_vaapi", …).
    virtual std::string_view encoderName() const = 0;
};

}  // namespace tarnwick
