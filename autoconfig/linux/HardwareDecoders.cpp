#include "autoconfig/linux/HardwareDecoders.hpp"

#include <link.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/ProbeScope.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

namespace tarnwick {

namespace {

// The folder the VDPAU loader takes its drivers from: "vdpau" beside the
// loader library itself, as this process has it loaded.
std::filesystem::path vdpauModuleFolder() {
    std::filesystem::path folder;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (std::filesystem::path(name).filename().string().rfind("libvdpau.so", 0) != 0) return 0;
            *static_cast<std::filesystem::path*>(out) = std::filesystem::path(name).parent_path() / "vdpau";
            return 1;
        },
        &folder);
    return folder;
}

bool isDriverFile(const std::filesystem::path& file, const std::string& driver) {
    const std::string name = file.filename().string();
    if (!driver.empty()) return name == "libvdpau_" + driver + ".so.1";
    return name.rfind("libvdpau_", 0) == 0 && name.rfind("libvdpau_trace", 0) != 0 &&
           name.find(".so") != std::string::npos;
}

// Whether the VDPAU loader finds a driver to load. It writes one it cannot
// find ("Failed to open VDPAU backend …") straight to standard error, where a
// failed probe would read as a fault: it is asked only where a driver is
// there (the one "VDPAU_DRIVER" names, or any but the tracer), in
// "VDPAU_DRIVER_PATH" or its own folder. Standard error itself is never
// redirected: other threads write there too.
bool vdpauDriverPresent() {
    std::string driver = Environment::value("VDPAU_DRIVER");
    if (driver.find('/') != std::string::npos) driver.clear();  // the loader ignores such a name too
    std::vector<std::filesystem::path> folders;
    if (const std::string path = Environment::value("VDPAU_DRIVER_PATH"); !path.empty()) folders.emplace_back(path);
    if (auto own = vdpauModuleFolder(); !own.empty()) folders.push_back(own);
    for (const auto& folder : folders) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (isDriverFile(it->path(), driver)) return true;
    }
    return false;
}

// Whether a device of that type opens.
bool deviceOpens(AVHWDeviceType type) {
    if (type == AV_HWDEVICE_TYPE_VDPAU && !vdpauDriverPresent()) return false;
    AVBufferRef* device = nullptr;
    const bool opened = av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) == 0;
    av_buffer_unref(&device);
    return opened;
}

}  // namespace

bool vdpauDeviceOpens() {
    ProbeScope probe;
    return deviceOpens(AV_HWDEVICE_TYPE_VDPAU);
}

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
