#pragma once
// A frame of pixels in memory: its format code, size and rows.

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/PixelFormat.hpp"

namespace tarnwick {

struct PixelBuffer {
    uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> bytes;  // height × bytesPerRow
    // Attachments the platform would carry with the buffer.
    std::string colourPrimaries;
    std::string transferFunction;

    uint8_t* row(int y) {
        assert(y >= 0 && y < height && size_t(y + 1) * bytesPerRow <= bytes.size());
        return bytes.data() + size_t(y) * bytesPerRow;
    }
    const uint8_t* row(int y) const {
        assert(y >= 0 && y < height && size_t(y + 1) * bytesPerRow <= bytes.size());
        return bytes.data() + size_t(y) * bytesPerRow;
    }

    static std::shared_ptr<PixelBuffer> make(uint32_t format, int width, int height, size_t bytesPerPixel) {
        auto b = std::make_shared<PixelBuffer>();
        b->pixelFormat = format;
        b->width = width;
        b->height = height;
        b->bytesPerRow = size_t(width) * bytesPerPixel;
        b->bytes.assign(b->bytesPerRow * size_t(height), 0);
        return b;
    }
};

}  // namespace tarnwick
