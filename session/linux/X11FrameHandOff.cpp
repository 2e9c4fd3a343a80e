#include "session/linux/X11FrameHandOff.hpp"

#include <cstddef>
#include <utility>

namespace tarnwick {

namespace {
constexpr uint32_t kDeepPixelFormat = 0x6C313072;  // 'l10r'
}  // namespace

PixelBuffer framePixelsOf(std::shared_ptr<const CaptureSurface> surface) {
    if (!surface || surface->width == 0 || surface->height == 0) return nullptr;
    const size_t rowBytes = size_t(surface->width) * 4;
    if (surface->bytesPerRow < rowBytes ||
        size_t(surface->bytesPerRow) * (surface->height - 1) + rowBytes > surface->pixels.size())
        return nullptr;
    const uint8_t* pixels = surface->pixels.data();
    const int width = int(surface->width), height = int(surface->height);
    const size_t bytesPerRow = surface->bytesPerRow;
    // A deep picture holds 10-bit words ('l10r'); every other one is BGRA.
    const auto format = surface->pixelFormat == kDeepPixelFormat ? CapturePixelFormat::argb2101010 : CapturePixelFormat::bgra8;
    return FramePixels::borrowing(std::move(surface), pixels, width, height, bytesPerRow, format);
}

std::vector<PixelRect> changedRectsOf(const std::vector<DisplayRect>& dirty) {
    std::vector<PixelRect> rects;
    rects.reserve(dirty.size());
    for (const auto& r : dirty) rects.push_back(PixelRect{r.x, r.y, r.width, r.height});
    return rects;
}

}  // namespace tarnwick
