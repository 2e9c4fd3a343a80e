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

bool horizontal(DisplaySide side) { return side == DisplaySide::right || side == DisplaySide::left; }

// Whether two ranges share a stretch of some length.
bool share(double aStart, double aLength, double bStart, double bLength) {
    return aStart < bStart + bLength && bStart < aStart + aLength;
}

// Whether `other` stands in the band of `display` along a side's axis: its
// row for right and left, its column for above and below.
bool inBand(const DisplayRect& display, const DisplayRect& other, DisplaySide side) {
    if (other.isEmpty()) return false;
    return horizontal(side) ? share(display.y, display.height, other.y, other.height)
                            : share(display.x, display.width, other.x, other.width);
}

}  // namespace

DisplaySide oppositeSide(DisplaySide side) {
    switch (side) {
        case DisplaySide::right: return DisplaySide::left;
        case DisplaySide::left: return DisplaySide::right;
        case DisplaySide::above: return DisplaySide::below;
        case DisplaySide::below: return DisplaySide::above;
        case DisplaySide::same: break;
    }
    return DisplaySide::same;
}

DisplayPoint freePlaceTowards(const DisplayRect& wanted, const std::vector<DisplayRect>& taken, DisplaySide away) {
    DisplayRect place = wanted;
    // Each step passes one rectangle for good (the slide only goes one way),
    // so there are at most as many steps as rectangles.
    for (size_t step = 0; step <= taken.size(); ++step) {
        const DisplayRect* blocking = inTheWay(place, taken);
        if (!blocking) break;
        switch (away) {
            case DisplaySide::right: place.x = blocking->x + blocking->width; break;
            case DisplaySide::left: place.x = blocking->x - place.width; break;
            case DisplaySide::below: place.y = blocking->y + blocking->height; break;
            case DisplaySide::above: place.y = blocking->y - place.height; break;
            case DisplaySide::same: return {place.x, place.y};
        }
    }
    return {place.x, place.y};
}

DisplayPoint closedUpPlace(const DisplayRect& display, const std::vector<DisplayRect>& taken, DisplaySide towards) {
    // The nearest edge on that side of the band, among the rectangles wholly on that side.
    std::optional<double> edge;
    for (const auto& t : taken) {
        if (!inBand(display, t, towards)) continue;
        switch (towards) {
            case DisplaySide::left:
                if (t.x + t.width <= display.x) edge = std::max(edge.value_or(t.x + t.width), t.x + t.width);
                break;
            case DisplaySide::right:
                if (t.x >= display.x + display.width) edge = std::min(edge.value_or(t.x), t.x);
                break;
            case DisplaySide::above:
                if (t.y + t.height <= display.y) edge = std::max(edge.value_or(t.y + t.height), t.y + t.height);
                break;
            case DisplaySide::below:
                if (t.y >= display.y + display.height) edge = std::min(edge.value_or(t.y), t.y);
                break;
            case DisplaySide::same: break;
        }
    }
    if (!edge) return {display.x, display.y};
    switch (towards) {
        case DisplaySide::left: return {*edge, display.y};
        case DisplaySide::right: return {*edge - display.width, display.y};
        case DisplaySide::above: return {display.x, *edge};
        case DisplaySide::below: return {display.x, *edge - display.height};
        case DisplaySide::same: break;
    }
    return {display.x, display.y};
}

int32_t clampedOriginCoordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int32_t>(std::clamp(std::round(value), -1'000'000.0, 1'000'000.0));
}

}  // namespace tarnwick
