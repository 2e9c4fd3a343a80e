#pragma once
// A read-only view of one BGRA picture as the capture hands it over: 8-bit
// blue, green, red, alpha per pixel, rows `bytesPerRow` apart. The view does
// not own the pixels; they stay valid for the call that takes the view.

#include <cstddef>
#include <cstdint>

namespace tarnwick {

struct BgraPicture {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t bytesPerRow = 0;

    // Pixels present, a size of at least one pixel and rows wide enough.
    bool isValid() const {
        return pixels != nullptr && width > 0 && height > 0 && bytesPerRow >= size_t(width) * 4;
    }
};

}  // namespace tarnwick
