#pragma once
// A rectangle in the global pointer space: a display's bounds or a gesture area.

#include "input/SyntheticEvent.hpp"

namespace tarnwick {

struct InputRect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // An empty rectangle contains no point.
    bool contains(InputPoint p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool operator==(const InputRect&) const = default;
};

}  // namespace tarnwick
