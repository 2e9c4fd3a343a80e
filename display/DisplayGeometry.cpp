#include "display/DisplayGeometry.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnwick {

std::optional<int32_t> roundedInt32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double r = std::round(value);  // halves away from zero
    if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(r);
}

std::string_view toString(DisplaySide side) {
    switch (side) {
        case DisplaySide::right: return "right";
        case DisplaySide::left: return "left";
        case DisplaySide::above: return "above";
        case DisplaySide::below: return "below";
        case DisplaySide::same: break;
    }
    return "same";
}

DisplaySide sideOf(const DisplayRect& display, const DisplayRect& other) {
    // How far the display lies beyond each edge of the other (0 or less: not beyond it).
    const double right = display.x - (other.x + other.width);
    const double left = other.x - (display.x + display.width);
    const double below = display.y - (other.y + other.height);
    const double above = other.y - (display.y + display.height);
    const std::pair<double, DisplaySide> beyond[] = {
        {right, DisplaySide::right}, {left, DisplaySide::left}, {above, DisplaySide::above}, {below, DisplaySide::below}};
    DisplaySide side = DisplaySide::same;
    double furthest = -1;
    for (const auto& [distance, which] : beyond) {
        if (distance >= 0 && distance > furthest) {
            furthest = distance;
            side = which;
        }
    }
    return side;
}

int32_t clampedOriginCoordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int32_t>(std::clamp(std::round(value), -1'000'000.0, 1'000'000.0));
}

}  // namespace tarnwick
