#include "pipeline/linux/LibavVideoEncoder.hpp"

#include <algorithm>
#include <climits>

#include "pipeline/AnnexB.hpp"
#include "pipeline/linux/BgraScaler.hpp"
#include "platform/ProbeScope.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace tarnwick {

namespace {

// Presentation times go to libavcodec in microseconds.
constexpr AVRational kTimeBase{1, 1'000'000};
// The encoders' informational lines (settings, end-of-stream summaries) are
// moved below libavcodec's default log level; warnings and errors still show.
constexpr int kEncoderLogLevelOffset = 8;
// VA-API input surfaces kept ready for upload.
constexpr int kHardwareSurfacePool = 8;

std::string encoderNameFor(VideoCodec codec, LibavEncoderKind kind) {
    if (kind == LibavEncoderKind::vaapi) return codec == VideoCodec::hevc ? "hevc_vaapi" : "h264_vaapi";
    return codec == VideoCodec::hevc ? "libx265" : "libx264";
}

}  // namespace

LibavEncoderOptions libavEncoderOptions(const VideoEncoderSettings& settings, VideoCodec codec, LibavEncoderKind kind) {
    LibavEncoderOptions o;
    o.encoderName = encoderNameFor(codec, kind);
    o.gopSize = settings.keyFrameIntervalFrames();
    o.maxBFrames = settings.allowFrameReordering ? 2 : 0;
    o.bitRate = settings.averageBitRate;
    o.frameRate = settings.expectedFrameRate;
    if (kind == LibavEncoderKind::vaapi) {
        // The profile goes on the context; in real time at most the allowed
        // delay of frames waits inside the encoder.
        if (settings.realTime) {
            o.privateOptions.emplace_back("async_depth", std::to_string(std::max(settings.maxFrameDelayCount, 0) + 1));
        }
        return o;
    }
    o.privateOptions.emplace_back("preset", settings.prioritizeEncodingSpeedOverQuality ? "ultrafast" : "veryfast");
    if (settings.realTime) o.privateOptions.emplace_back("tune", "zerolatency");
    o.privateOptions.emplace_back("profile", "main");
    // A forced key frame starts afresh (an IDR), so the receiver can join there.
    o.privateOptions.emplace_back("forced-idr", "1");
    if (codec == VideoCodec::hevc) o.privateOptions.emplace_back("x265-params", "log-level=error");
    return o;
}

namespace {

class LibavVideoEncoder final : public VideoEncoder {
public:
    LibavVideoEncoder(VideoCodec codec, const VideoEncoderSettings& settings, VideoEncoderOutput output)
        : codec_(codec), settings_(settings), output_(std::move(output)) {}

    ~LibavVideoEncoder() override {
        sws_freeContext(scaler_);
        av_packet_free(&packet_);
        av_frame_free(&hardwareFrame_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
        av_buffer_unref(&device_);
    }

    LibavVideoEncoder(const LibavVideoEncoder&) = delete;
    LibavVideoEncoder& operator=(const LibavVideoEncoder&) = delete;

    bool open(LibavEncoderKind kind);

    bool encode(const BgraPicture& picture, int64_t presentationTimeNs, bool forceKeyFrame) override;
    void finish() override;
    bool isSoftware() const override { return kind_ == LibavEncoderKind::software; }
    VideoCodec codec() const override { return codec_; }
    std::string_view encoderName() const override { return name_; }

private:
    bool openHardwareContext();
    void configure(const LibavEncoderOptions& options);
    bool allocateFrames();
    bool convert(const BgraPicture& picture);
    AVFrame* inputFrame();
    int64_t nextPts(int64_t presentationTimeNs);
    bool send(AVFrame* frame);
    void drain();
    void deliver(const AVPacket& packet);
    void rememberParameterSets(ByteView stream);

    VideoCodec codec_;
    VideoEncoderSettings settings_;
    VideoEncoderOutput output_;
    LibavEncoderKind kind_ = LibavEncoderKind::software;
    std::string name_;
    AVBufferRef* device_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;          // the converted picture in memory
    AVFrame* hardwareFrame_ = nullptr;  // its upload (VA-API)
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    uint32_t scalerWidth_ = 0;
    uint32_t scalerHeight_ = 0;
    std::optional<int64_t> lastPts_;
    std::vector<Bytes> parameterSets_;
    bool finished_ = false;
};

bool LibavVideoEncoder::open(LibavEncoderKind kind) {
    const LibavEncoderOptions options = libavEncoderOptions(settings_, codec_, kind);
    const AVCodec* encoder = avcodec_find_encoder_by_name(options.encoderName.c_str());
    if (!encoder || settings_.width == 0 || settings_.height == 0) return false;
    if (settings_.width > INT_MAX || settings_.height > INT_MAX || options.frameRate <= 0) return false;
    kind_ = kind;
    name_ = options.encoderName;
    context_ = avcodec_alloc_context3(encoder);
    if (!context_) return false;
    configure(options);
    if (kind == LibavEncoderKind::vaapi && !openHardwareContext()) return false;
    for (const auto& [key, value] : options.privateOptions) {
        av_opt_set(context_->priv_data, key.c_str(), value.c_str(), 0);  // an option the build lacks is left out
    }
    if (avcodec_open2(context_, encoder, nullptr) < 0) return false;
    // Parameter sets the encoder keeps out of band (global headers) start the list.
    if (context_->extradata && context_->extradata_size > 0) {
        rememberParameterSets(ByteView(context_->extradata, size_t(context_->extradata_size)));
    }
    return allocateFrames();
}

void LibavVideoEncoder::configure(const LibavEncoderOptions& options) {
    context_->width = int(settings_.width);
    context_->height = int(settings_.height);
    context_->time_base = kTimeBase;
    context_->framerate = AVRational{options.frameRate, 1};
    context_->gop_size = options.gopSize;
    context_->max_b_frames = options.maxBFrames;
    context_->bit_rate = options.bitRate;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->colorspace = AVCOL_SPC_BT709;
    context_->color_range = AVCOL_RANGE_MPEG;
    context_->log_level_offset = kEncoderLogLevelOffset;
    context_->profile = codec_ == VideoCodec::hevc ? FF_PROFILE_HEVC_MAIN : FF_PROFILE_H264_MAIN;
}

bool LibavVideoEncoder::openHardwareContext() {
    if (av_hwdevice_ctx_create(&device_, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0) return false;
    AVBufferRef* frames = av_hwframe_ctx_alloc(device_);
    if (!frames) return false;
    auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
    framesContext->format = AV_PIX_FMT_VAAPI;
    framesContext->sw_format = AV_PIX_FMT_NV12;
    framesContext->width = int(settings_.width);
    framesContext->height = int(settings_.height);
    framesContext->initial_pool_size = kHardwareSurfacePool;
    if (av_hwframe_ctx_init(frames) < 0) {
        av_buffer_unref(&frames);
        return false;
    }
    context_->pix_fmt = AV_PIX_FMT_VAAPI;
    context_->hw_frames_ctx = frames;  // the context takes this reference
    return true;
}

bool LibavVideoEncoder::allocateFrames() {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return false;
    frame_->format = kind_ == LibavEncoderKind::vaapi ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    frame_->width = int(settings_.width);
    frame_->height = int(settings_.height);
    if (av_frame_get_buffer(frame_, 0) < 0) return false;
    if (kind_ == LibavEncoderKind::vaapi) {
        hardwareFrame_ = av_frame_alloc();
        if (!hardwareFrame_) return false;
    }
    return true;
}

bool LibavVideoEncoder::convert(const BgraPicture& picture) {
    if (!scaler_ || picture.width != scalerWidth_ || picture.height != scalerHeight_) {
        sws_freeContext(scaler_);
        scaler_ = makeBgraScaler(picture.width, picture.height, frame_->width, frame_->height, frame_->format);
        if (!scaler_) return false;
        scalerWidth_ = picture.width;
        scalerHeight_ = picture.height;
    }
    // The encoder may still hold the previous picture's buffers.
    if (av_frame_make_writable(frame_) < 0) return false;
    const uint8_t* source[4] = {picture.pixels, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {int(picture.bytesPerRow), 0, 0, 0};
    const int rows = sws_scale(scaler_, source, sourceStride, 0, int(picture.height), frame_->data, frame_->linesize);
    return rows == frame_->height;
}

// The frame to hand the encoder: the converted picture, uploaded first for VA-API.
AVFrame* LibavVideoEncoder::inputFrame() {
    if (kind_ != LibavEncoderKind::vaapi) return frame_;
    av_frame_unref(hardwareFrame_);
    if (av_hwframe_get_buffer(context_->hw_frames_ctx, hardwareFrame_, 0) < 0) return nullptr;
    if (av_hwframe_transfer_data(hardwareFrame_, frame_, 0) < 0) return nullptr;
    return hardwareFrame_;
}

int64_t LibavVideoEncoder::nextPts(int64_t presentationTimeNs) {
    int64_t pts = presentationTimeNs / 1000;
    if (lastPts_ && pts <= *lastPts_) pts = *lastPts_ + 1;
    lastPts_ = pts;
    return pts;
}

bool LibavVideoEncoder::encode(const BgraPicture& picture, int64_t presentationTimeNs, bool forceKeyFrame) {
    if (finished_ || !picture.isValid() || picture.bytesPerRow > size_t(INT_MAX)) return false;
    if (picture.width > INT_MAX || picture.height > INT_MAX || !convert(picture)) return false;
    AVFrame* input = inputFrame();
    if (!input) return false;
    input->pts = nextPts(presentationTimeNs);
    input->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const bool taken = send(input);
    if (input == hardwareFrame_) av_frame_unref(hardwareFrame_);
    return taken;
}

bool LibavVideoEncoder::send(AVFrame* frame) {
    int result = avcodec_send_frame(context_, frame);
    if (result == AVERROR(EAGAIN)) {
        // Output is waiting to be taken: take it, then hand the frame again.
        drain();
        result = avcodec_send_frame(context_, frame);
    }
    if (result < 0) return false;
    drain();
    return true;
}

void LibavVideoEncoder::finish() {
    if (finished_) return;
    finished_ = true;
    if (avcodec_send_frame(context_, nullptr) == 0) drain();
}

void LibavVideoEncoder::drain() {
    for (;;) {
        const int result = avcodec_receive_packet(context_, packet_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) {
            output_(VideoEncodeStatus::encoderError, std::nullopt);
            return;
        }
        deliver(*packet_);
        av_packet_unref(packet_);
    }
}

void LibavVideoEncoder::rememberParameterSets(ByteView stream) {
    LengthPrefixedAccessUnit unit = splitAccessUnit(codec_, stream);
    if (!unit.parameterSets.empty()) parameterSets_ = std::move(unit.parameterSets);
}

void LibavVideoEncoder::deliver(const AVPacket& packet) {
    LengthPrefixedAccessUnit unit = splitAccessUnit(codec_, ByteView(packet.data, size_t(packet.size)));
    // Sets repeated in the stream replace the ones known so far.
    if (!unit.parameterSets.empty()) parameterSets_ = std::move(unit.parameterSets);
    EncodedVideoFrame frame;
    frame.codec = codec_;
    frame.keyFrame = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    frame.data = std::move(unit.data);
    if (frame.keyFrame) frame.parameterSets = parameterSets_;
    frame.presentationTimeNs = packet.pts == AV_NOPTS_VALUE ? 0 : packet.pts * 1000;
    output_(VideoEncodeStatus::ok, std::move(frame));
}

}  // namespace

std::unique_ptr<VideoEncoder> makeLibavVideoEncoder(VideoCodec codec, const VideoEncoderSettings& settings,
                                                    VideoEncoderOutput output) {
    // The hardware encoder is tried as a probe: on a machine without one its
    // failure is only the reason to take the software encoder.
    {
        ProbeScope probe;
        auto encoder = std::make_unique<LibavVideoEncoder>(codec, settings, output);
        if (encoder->open(LibavEncoderKind::vaapi)) return encoder;
    }
    auto encoder = std::make_unique<LibavVideoEncoder>(codec, settings, output);
    if (encoder->open(LibavEncoderKind::software)) return encoder;
    return nullptr;
}

}  // namespace tarnwick
