#pragma once
// Display ids and rectangles in global display coordinates (the main display's
// top-left corner is the origin; y grows downwards).

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

using DisplayID = uint32_t;

struct DisplayPoint {
    double x = 0;
    double y = 0;
    bool operator==(const DisplayPoint&) const = default;
};

struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const DisplayRect&) const = default;

    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// Where a display stands to another: beside it on one side, or on it (as a
// mirror does, or any display that overlaps it).
enum class DisplaySide { right, left, above, below, same };
std::string_view toString(DisplaySide side);
// The side `display` stands on to `other`: the side it lies wholly beyond,
// the one it lies furthest beyond when it lies beyond two (a corner), or
// `same` when the two overlap.
DisplaySide sideOf(const DisplayRect& display, const DisplayRect& other);

// Whether two rectangles share any area (rectangles that only touch do not).
bool overlaps(const DisplayRect& a, const DisplayRect& b);

// Where `wanted` may stand on its own row without covering any of `taken`:
// where it is when nothing is in its way, else slid right or left past what
// is in its way, whichever slide is the shorter (right on a tie). Right of
// everything is always free, so there is always a place.
DisplayPoint nearestFreePlace(const DisplayRect& wanted, const std::vector<DisplayRect>& taken);

// Rounds halves away from zero and converts to a signed 32-bit integer; nothing
// when the value is not finite or does not fit.
std::optional<int32_t> roundedInt32(double value);

// Rounds halves away from zero and clamps to -1,000,000 … 1,000,000; a value that
// is not finite becomes 0. The form every display origin is configured in.
int32_t clampedOriginCoordinate(double value);

}  // namespace tarnwick
