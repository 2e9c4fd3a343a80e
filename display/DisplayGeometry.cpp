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

bool overlaps(const DisplayRect& a, const DisplayRect& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

namespace {

// The first of `taken` that `place` covers; none when it is free.
const DisplayRect* inTheWay(const DisplayRect& place, const std::vector<DisplayRect>& taken) {
    for (const auto& t : taken)
        if (overlaps(place, t)) return &t;
    return nullptr;
}

// Slides `wanted` along its row, one rectangle in its way at a time, until it is free.
double slide(DisplayRect place, const std::vector<DisplayRect>& taken, bool right) {
    // Each step passes one rectangle for good, so there are at most as many as rectangles.
    for (size_t step = 0; step <= taken.size(); ++step) {
        const DisplayRect* blocking = inTheWay(place, taken);
        if (!blocking) break;
        place.x = right ? blocking->x + blocking->width : blocking->x - place.width;
    }
    return place.x;
}

}  // namespace

DisplayPoint nearestFreePlace(const DisplayRect& wanted, const std::vector<DisplayRect>& taken) {
    if (!inTheWay(wanted, taken)) return {wanted.x, wanted.y};
    const double right = slide(wanted, taken, true), left = slide(wanted, taken, false);
    DisplayRect leftPlace = wanted;
    leftPlace.x = left;
    const bool leftFree = !inTheWay(leftPlace, taken);
    const bool leftNearer = leftFree && wanted.x - left < right - wanted.x;
    return {leftNearer ? left : right, wanted.y};
}

int32_t clampedOriginCoordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int32_t>(std::clamp(std::round(value), -1'000'000.0, 1'000'000.0));
}

}  // namespace tarnwick
