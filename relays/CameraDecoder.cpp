#include "relays/CameraDecoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <variant>

#include "protocol/MonitorPacket.hpp"
#include "relays/CameraDecoderError.hpp"
#include "relays/H264Units.hpp"

namespace tarnwick {

CameraDecoderError::CameraDecoderError(CameraDecoderErrorCode code, int32_t status)
    : CodedError(code, "camera picture not decoded"), status_(status) {}

namespace {

using Code = CameraDecoderErrorCode;

[[noreturn]] void fail(Code code, int status = 0) { throw CameraDecoderError(code, status); }

void appendAnnexB(Bytes& out, ByteView unit) {
    static constexpr uint8_t startCode[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(startCode), std::end(startCode));
    out.insert(out.end(), unit.begin(), unit.end());
}

ByteView pictureBytes(const CameraFramePayload& payload) {
    return std::visit([](const auto& version) { return ByteView(version.picture); }, payload);
}

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

}  // namespace

struct CameraDecoder::Session {
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    ~Session() {
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
    }

    // One picture in, at most one picture out, converted to NV12.
    std::optional<CameraPicturePtr> decode(const Bytes& annexB);
    CameraPicturePtr convert(const AVFrame& frame);
};

CameraDecoder::CameraDecoder() = default;
CameraDecoder::~CameraDecoder() = default;

std::optional<CameraPicturePtr> CameraDecoder::decode(ByteView payload) {
    if (payload.empty()) fail(Code::invalidPayload);
    const auto split = decodeCameraFramePayload(payload);
    if (!split) fail(Code::unsupportedVersion);
    const auto units = splitNALUnits(pictureBytes(*split));

    std::lock_guard guard(lock_);
    Bytes output;
    bool hasPicture = false;
    for (const ByteView unit : units) {
        const int type = nalUnitType(unit);
        if (type == 7 || type == 8) {
            auto& kept = type == 7 ? sps_ : pps_;
            if (kept && std::equal(kept->begin(), kept->end(), unit.begin(), unit.end())) continue;
            dropSession();
            kept = Bytes(unit.begin(), unit.end());
            continue;
        }
        if (type >= 1 && type <= 5) hasPicture = true;
        appendAnnexB(output, unit);
    }
    if (!hasPicture) return std::nullopt;
    const bool fresh = !session_;
    if (fresh) makeSession();
    if (!session_) fail(Code::invalidPayload);
    // A new decoder learns the parameter sets in band, ahead of its first slice.
    if (fresh) {
        Bytes prefix;
        appendAnnexB(prefix, *sps_);
        appendAnnexB(prefix, *pps_);
        output.insert(output.begin(), prefix.begin(), prefix.end());
    }
    auto picture = session_->decode(output);
    frameNumber_ += 1;
    return picture;
}

void CameraDecoder::makeSession() {
    if (!sps_ || !pps_) fail(Code::invalidPayload);
    const auto size = sequencePictureSize(*sps_);
    if (!size) fail(Code::invalidPayload);
    if (size->width != kCameraWidth || size->height != kCameraHeight) fail(Code::unexpectedFormat);
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!h264) fail(Code::videoToolbox, AVERROR_DECODER_NOT_FOUND);
    auto session = std::make_unique<Session>();
    session->codec = avcodec_alloc_context3(h264);
    if (!session->codec) fail(Code::videoToolbox, AVERROR(ENOMEM));
    session->codec->thread_count = 1;
    session->codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (const int status = avcodec_open2(session->codec, h264, nullptr); status < 0) fail(Code::videoToolbox, status);
    session_ = std::move(session);
}

void CameraDecoder::dropSession() { session_.reset(); }

void CameraDecoder::invalidate() {
    std::lock_guard guard(lock_);
    dropSession();
    sps_.reset();
    pps_.reset();
    frameNumber_ = 0;
}

int64_t CameraDecoder::frameNumber() const {
    std::lock_guard guard(lock_);
    return frameNumber_;
}

std::optional<CameraPicturePtr> CameraDecoder::Session::decode(const Bytes& annexB) {
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame) fail(Code::videoToolbox, AVERROR(ENOMEM));
    if (const int status = av_new_packet(packet.get(), int(annexB.size())); status < 0) fail(Code::videoToolbox, status);
    std::memcpy(packet->data, annexB.data(), annexB.size());
    if (const int status = avcodec_send_packet(codec, packet.get()); status < 0) fail(Code::videoToolbox, status);
    const int status = avcodec_receive_frame(codec, frame.get());
    if (status == AVERROR(EAGAIN)) return std::nullopt;
    if (status < 0) fail(Code::videoToolbox, status);
    if (frame->width != kCameraWidth || frame->height != kCameraHeight) fail(Code::unexpectedFormat);
    return convert(*frame);
}

CameraPicturePtr CameraDecoder::Session::convert(const AVFrame& frame) {
    const auto format = AVPixelFormat(frame.format);
    scaler = sws_getCachedContext(scaler, frame.width, frame.height, format, kCameraWidth, kCameraHeight,
                                  AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) fail(Code::unexpectedFormat);
    auto picture = std::make_shared<CameraPicture>();
    picture->width = kCameraWidth;
    picture->height = kCameraHeight;
    picture->planes.resize(CameraPicture::byteCount(kCameraWidth, kCameraHeight));
    uint8_t* planes[4] = {picture->planes.data(), picture->planes.data() + std::size_t(kCameraWidth) * kCameraHeight,
                          nullptr, nullptr};
    const int strides[4] = {kCameraWidth, kCameraWidth, 0, 0};
    const int rows = sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != kCameraHeight) fail(Code::unexpectedFormat);
    return picture;
}

}  // namespace tarnwick
