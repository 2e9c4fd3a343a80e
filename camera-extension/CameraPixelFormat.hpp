#pragma once
// The picture layouts "iMac Camera" offers to the desktop's camera readers.
// The iMac's pictures arrive decoded as NV12 (a full-size luma plane, then
// one plane of interleaved Cb, Cr at half size both ways); a reader that
// takes another layout gets each picture converted once, into its own buffer.
// Every layout here is tightly packed: rows follow one another without gaps.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick {

enum class CameraPixelFormat {
    nv12,  // as the iMac's pictures come: no conversion
    i420,  // luma, then the Cb plane, then the Cr plane
    yuy2,  // one packed plane: Y0 Cb Y1 Cr for each pair of pixels
};

std::string_view toString(CameraPixelFormat format);

// Bytes of one packed picture; 0 for a size the layout cannot hold (odd sides).
std::size_t cameraPictureBytes(CameraPixelFormat format, uint32_t width, uint32_t height);
// Bytes from one row of the first plane to the next.
uint32_t cameraPictureStride(CameraPixelFormat format, uint32_t width);

// Writes the NV12 picture `nv12` of that size into `out` in `format`. False,
// writing nothing, when either side is not of the expected size.
bool convertCameraPicture(std::span<const uint8_t> nv12, uint32_t width, uint32_t height, CameraPixelFormat format,
                          std::span<uint8_t> out);

}  // namespace tarnwick
