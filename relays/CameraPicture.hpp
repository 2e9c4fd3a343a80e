#pragma once
// One decoded picture of the iMac's camera: NV12 (8-bit 4:2:0, a luma plane
// followed by one interleaved chroma plane), video range, tightly packed. The
// camera device takes only 1280 x 720.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Bytes.hpp"

namespace tarnwick {

inline constexpr int kCameraWidth = 1280;
inline constexpr int kCameraHeight = 720;

struct CameraPicture {
    int width = 0;
    int height = 0;
    Bytes planes;  // width*height luma bytes, then width*height/2 chroma bytes

    static std::size_t byteCount(int width, int height) { return std::size_t(width) * std::size_t(height) * 3 / 2; }
    bool hasCameraShape() const {
        return width == kCameraWidth && height == kCameraHeight && planes.size() == byteCount(width, height);
    }
};

// Pictures are shared, never copied, between the decoder, the queue and the sink.
using CameraPicturePtr = std::shared_ptr<const CameraPicture>;

}  // namespace tarnwick
