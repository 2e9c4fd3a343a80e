#include "pipeline/linux/NV12Converter.hpp"

#include <climits>
#include <vector>

#include "pipeline/linux/BgraScaler.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace tarnwick {

namespace {

uint32_t alignedRow(uint32_t bytes) {
    const uint32_t a = NV12Converter::kRowAlignment;
    return (bytes + a - 1) / a * a;
}

}  // namespace

struct NV12Converter::State {
    SwsContext* scaler = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> planes;  // luma rows, then chroma rows
    NV12Planes view;

    ~State() { sws_freeContext(scaler); }

    bool prepare(uint32_t w, uint32_t h) {
        if (scaler && w == width && h == height) return true;
        sws_freeContext(scaler);
        scaler = makeBgraScaler(w, h, int(w), int(h), AV_PIX_FMT_NV12);
        if (!scaler) return false;
        width = w;
        height = h;
        view = NV12Planes{};
        view.width = w;
        view.height = h;
        view.lumaBytesPerRow = alignedRow(w);
        // One Cb/Cr pair per two pixels, rounding an odd width up.
        view.chromaBytesPerRow = alignedRow((w + 1) / 2 * 2);
        view.chromaHeight = (h + 1) / 2;
        planes.assign(view.lumaBytes() + view.chromaBytes(), 0);
        view.luma = planes.data();
        view.chroma = planes.data() + view.lumaBytes();
        return true;
    }
};

NV12Converter::NV12Converter() : state_(std::make_unique<State>()) {}
NV12Converter::~NV12Converter() = default;

std::optional<NV12Planes> NV12Converter::convert(const BgraPicture& picture) {
    if (!picture.isValid() || picture.bytesPerRow > size_t(INT_MAX)) return std::nullopt;
    State& s = *state_;
    if (!s.prepare(picture.width, picture.height)) return std::nullopt;
    const uint8_t* source[4] = {picture.pixels, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {int(picture.bytesPerRow), 0, 0, 0};
    uint8_t* destination[4] = {s.planes.data(), s.planes.data() + s.view.lumaBytes(), nullptr, nullptr};
    const int destinationStride[4] = {int(s.view.lumaBytesPerRow), int(s.view.chromaBytesPerRow), 0, 0};
    const int rows = sws_scale(s.scaler, source, sourceStride, 0, int(picture.height), destination, destinationStride);
    if (rows != int(picture.height)) return std::nullopt;
    return s.view;
}

}  // namespace tarnwick
