/*
 * Gives the sizes of tightly packed pictures and rewrites an NV12 picture in the layout a reader
 * asked for. The byte count is the gate for the conversion: both spans are compared with it before
 * a byte is written, so the two loops can rely on even, non-zero sides and exactly sized buffers.
 * Nothing is kept between calls.
 */
#include "camera-extension/CameraPixelFormat.hpp"

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

// NV12 -> I420: the luma plane as it is, the interleaved chroma split in two.
void toI420(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out) {
    const std::size_t luma = std::size_t(width) * height;
    std::memcpy(out, in, luma);
    const uint8_t* chroma = in + luma;
    uint8_t* cb = out + luma;
    // At 1280x720 luma is 921600 bytes, so Cb starts at 921600 and Cr at 1152000, 230400 bytes
    // each.
    uint8_t* cr = cb + luma / 4;
    for (std::size_t i = 0; i < luma / 4; ++i) {
        cb[i] = chroma[2 * i];
        cr[i] = chroma[2 * i + 1];
    }
}

// NV12 -> YUY2: each chroma row serves the two luma rows it covers.
void toYUY2(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out) {
    const uint8_t* chroma = in + std::size_t(width) * height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* luma = in + std::size_t(y) * width;
        // Rows 0 and 1 read chroma row 0, rows 2 and 3 row 1. A chroma row is `width` bytes long:
        // width / 2 pairs of two.
        const uint8_t* pairs = chroma + std::size_t(y / 2) * width;
        uint8_t* row = out + std::size_t(y) * width * 2;
        // x stays even, so pairs[x] is Cb and pairs[x + 1] is Cr; x = 2 fills bytes 4 to 7 of the
        // row.
        for (uint32_t x = 0; x < width; x += 2) {
            row[2 * x] = luma[x];
            row[2 * x + 1] = pairs[x];
            row[2 * x + 2] = luma[x + 1];
            row[2 * x + 3] = pairs[x + 1];
        }
    }
}

}  // namespace

std::string_view toString(CameraPixelFormat format) {
    switch (format) {
        case CameraPixelFormat::nv12: return "NV12";
        case CameraPixelFormat::i420: return "I420";
        case CameraPixelFormat::yuy2: return "YUY2";
    }
    return "NV12";
}

std::size_t cameraPictureBytes(CameraPixelFormat format, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) return 0;
    const std::size_t pixels = std::size_t(width) * height;
    // 1280x720 takes 1843200 bytes as YUY2 and 1382400 in either 4:2:0 layout.
    return format == CameraPixelFormat::yuy2 ? pixels * 2 : pixels * 3 / 2;
}

uint32_t cameraPictureStride(CameraPixelFormat format, uint32_t width) {
    return format == CameraPixelFormat::yuy2 ? width * 2 : width;
}

bool convertCameraPicture(std::span<const uint8_t> nv12, uint32_t width, uint32_t height, CameraPixelFormat format,
                          std::span<uint8_t> out) {
    const std::size_t inBytes = cameraPictureBytes(CameraPixelFormat::nv12, width, height);
    // Zero is tested by itself: with a refused size, two empty spans would otherwise match it.
    if (inBytes == 0 || nv12.size() != inBytes || out.size() != cameraPictureBytes(format, width, height))
        return false;
    switch (format) {
        case CameraPixelFormat::nv12: std::copy(nv12.begin(), nv12.end(), out.begin()); break;
        case CameraPixelFormat::i420: toI420(nv12.data(), width, height, out.data()); break;
        case CameraPixelFormat::yuy2: toYUY2(nv12.data(), width, height, out.data()); break;
    }
    return true;
}

}  // namespace tarnwick
