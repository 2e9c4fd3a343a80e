#include "autoconfig/linux/HardwareDecoders.hpp"

#include "platform/ProbeScope.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

namespace tarnwick {

bool libavcodecHardwareDecoder(std::string_view codec) {
    AVCodecID id = AV_CODEC_ID_NONE;
    if (codec == "hevc") id = AV_CODEC_ID_HEVC;
    else if (codec == "h264") id = AV_CODEC_ID_H264;
    else return false;
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (!decoder) return false;
    ProbeScope probe;  // a device that does not open here is an answer
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(decoder, i);
        if (!config) return false;
        if (!(config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) continue;
        AVBufferRef* device = nullptr;
        if (av_hwdevice_ctx_create(&device, config->device_type, nullptr, nullptr, 0) == 0) {
            av_buffer_unref(&device);
            return true;
        }
    }
}

}  // namespace tarnwick
