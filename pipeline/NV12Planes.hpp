#pragma once
// A read-only view of one NV12 picture: the 8-bit luma plane and the
// interleaved Cb/Cr plane of half the rows, each with its own row length in
// bytes (padding included). The view does not own the planes.

#include <cstddef>
#include <cstdint>

namespace tarnwick {

struct NV12Planes {
    const uint8_t* luma = nullptr;
    const uint8_t* chroma = nullptr;
    uint32_t width = 0;   // of the luma plane, pixels
    uint32_t height = 0;  // of the luma plane, rows
    uint32_t lumaBytesPerRow = 0;
    uint32_t chromaBytesPerRow = 0;
    uint32_t chromaHeight = 0;  // rows of the chroma plane

    size_t lumaBytes() const { return size_t(height) * lumaBytesPerRow; }
    size_t chromaBytes() const { return size_t(chromaHeight) * chromaBytesPerRow; }
};

}  // namespace tarnwick
