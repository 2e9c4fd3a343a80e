#pragma once
// A rectangle in picture pixels. Capture reports and cursor positions can fall
// between pixels, so the edges are doubles; tile arithmetic rounds them outwards.

namespace tarnwick {

struct PixelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    // Overlap of the open interiors (touching edges do not intersect).
    bool intersects(const PixelRect& other) const {
        return !isEmpty() && !other.isEmpty() && minX() < other.maxX() && other.minX() < maxX() &&
               minY() < other.maxY() && other.minY() < maxY();
    }

    bool operator==(const PixelRect&) const = default;
};

}  // namespace tarnwick
