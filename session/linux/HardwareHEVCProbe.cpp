// Whether this machine can encode HEVC in hardware: a VA-API HEVC encoder of
// libavcodec that opens on a VA-API device at 1920 x 1080. Asked once per
// process; false wherever no such encoder opens.
#include "platform/ProbeScope.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

namespace tarnwick {

namespace {

bool probeVAAPIHEVCEncoder() {
    ProbeScope probe;
    const AVCodec* codec = avcodec_find_encoder_by_name("hevc_vaapi");
    if (!codec) return false;
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0) return false;
    bool opened = false;
    AVBufferRef* frames = av_hwframe_ctx_alloc(device);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (frames && context) {
        auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
        framesContext->format = AV_PIX_FMT_VAAPI;
        framesContext->sw_format = AV_PIX_FMT_NV12;
        framesContext->width = 1920;
        framesContext->height = 1080;
        if (av_hwframe_ctx_init(frames) >= 0) {
            context->width = 1920;
            context->height = 1080;
            context->time_base = AVRational{1, 60};
            context->pix_fmt = AV_PIX_FMT_VAAPI;
            context->hw_frames_ctx = av_buffer_ref(frames);
            opened = avcodec_open2(context, codec, nullptr) >= 0;
        }
    }
    avcodec_free_context(&context);
    av_buffer_unref(&frames);
    av_buffer_unref(&device);
    return opened;
}

}  // namespace

bool hardwareHEVCEncoderAvailable() {
    static const bool available = probeVAAPIHEVCEncoder();
    return available;
}

}  // namespace tarnwick
