#pragma once
// Turning fetched X pixels (32-bit BGRX, the pad byte undefined) into the
// capture's BGRA pictures, a rectangle at a time. The picture is either the
// display's own size, half of it (each pixel the rounded mean of 2 × 2), or any
// other size (the nearest pixel). Alpha is always made opaque.

#include <cstddef>
#include <cstdint>

#include "display/CaptureBackend.hpp"

namespace tarnwick::x11 {

// A rectangle of whole pixels.
struct PixelRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
    uint32_t right() const { return x + width; }
    uint32_t bottom() const { return y + height; }
    uint64_t area() const { return uint64_t(width) * height; }
    bool intersects(const PixelRect& o) const {
        return !empty() && !o.empty() && x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    bool contains(const PixelRect& o) const { return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom(); }
    bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle holding both (either may be empty).
PixelRect unite(const PixelRect& a, const PixelRect& b);
// The overlap of both; empty when they do not meet.
PixelRect intersection(const PixelRect& a, const PixelRect& b);

// Where picture pixels come from: the display's size and the picture's, and
// the part of the picture the display fills (the rest is black).
struct ScaleMap {
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    // Where the display lands in the picture; empty: the whole picture.
    PixelRect content;

    ScaleMap() = default;
    ScaleMap(uint32_t sourceW, uint32_t sourceH, uint32_t outputW, uint32_t outputH, PixelRect contentRect = {})
        : sourceWidth(sourceW), sourceHeight(sourceH), outputWidth(outputW), outputHeight(outputH), content(contentRect) {}

    // The display whole in the picture at its own shape: as large as the
    // picture allows, centred, with black bars on the sides (or above and
    // below) where the two shapes differ.
    static ScaleMap keepingAspect(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t outputWidth,
                                  uint32_t outputHeight);

    PixelRect contentRect() const { return content.empty() ? PixelRect{0, 0, outputWidth, outputHeight} : content; }
    bool fillsPicture() const { return contentRect() == PixelRect{0, 0, outputWidth, outputHeight}; }
    bool isSameSize() const { return sourceWidth == outputWidth && sourceHeight == outputHeight && fillsPicture(); }
    bool isHalfSize() const {
        return outputWidth * 2 == sourceWidth && outputHeight * 2 == sourceHeight && fillsPicture();
    }
    // Display coordinates (relative to the display) at the picture's scale, in picture pixels.
    double pictureX(double x) const { return contentRect().x + x * contentRect().width / sourceWidth; }
    double pictureY(double y) const { return contentRect().y + y * contentRect().height / sourceHeight; }
    // The picture pixels that read any pixel of `source` (a display rectangle).
    PixelRect outputFor(const PixelRect& source) const;
    // The display pixels that the picture pixels of `output` read.
    PixelRect sourceFor(const PixelRect& output) const;
};

// Fetched pixels of the display rectangle `rect`, rows `bytesPerRow` apart.
struct SourcePixels {
    const uint8_t* data = nullptr;
    size_t bytesPerRow = 0;
    PixelRect rect;
};

// Writes the picture pixels of `output` into `target` from `source`, which must
// hold map.sourceFor(output) (nothing where `output` lies in the bars alone,
// which turn opaque black). Vectorised where the sizes allow.
void convertRect(const SourcePixels& source, const ScaleMap& map, const PixelRect& output, CaptureSurface& target);
// Turns the BGRA pixels of `rect` into 10-bit words in place, each 8-bit
// sample v widened to (v << 2) | (v >> 6), alpha opaque.
void widenToDeep(CaptureSurface& target, const PixelRect& rect);
// convertRect and then widenToDeep, in one pass where the picture is the
// display's own size.
void convertRectToDeep(const SourcePixels& source, const ScaleMap& map, const PixelRect& output,
                       CaptureSurface& target);
// The same, one pixel at a time: the reference the fast path is tested against.
void convertRectReference(const SourcePixels& source, const ScaleMap& map, const PixelRect& output,
                          CaptureSurface& target);

}  // namespace tarnwick::x11
