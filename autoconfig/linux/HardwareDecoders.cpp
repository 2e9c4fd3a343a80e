#include "autoconfig/linux/HardwareDecoders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/ProbeScope.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

namespace tarnwick {

namespace {

// Whether a device of that type opens. The VDPAU loader writes a driver it
// cannot load ("Failed to open VDPAU backend …") straight to standard error,
// not through FFmpeg's log: for that one call standard error points at
// /dev/null, as a failed probe is an answer, not a fault.
bool deviceOpens(AVHWDeviceType type) {
    int saved = -1;
    if (type == AV_HWDEVICE_TYPE_VDPAU) {
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            if (saved >= 0) ::dup2(quiet, STDERR_FILENO);
            ::close(quiet);
        }
    }
    AVBufferRef* device = nullptr;
    const bool opened = av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) == 0;
    av_buffer_unref(&device);
    if (saved >= 0) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    return opened;
}

}  // namespace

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
        if (deviceOpens(config->device_type)) return true;
    }
}

}  // namespace tarnwick
