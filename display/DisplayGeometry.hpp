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

// Where `wanted` may stand without covering any of `taken`: where it is when
// nothing is in its way, else slid towards `away` (right: along its row to
// the right; below: down its column), past one rectangle in its way after
// another, until it is free. Beyond everything is always free, so there is
// always a place; `away` is never `same`.
DisplayPoint freePlaceTowards(const DisplayRect& wanted, const std::vector<DisplayRect>& taken, DisplaySide away);

// `display` moved back against `towards` (left: to the right edge of the
// nearest of `taken` left of it on its row) over a gap no rectangle of its
// row fills; where nothing stands on that side of its row, where it is.
DisplayPoint closedUpPlace(const DisplayRect& display, const std::vector<DisplayRect>& taken, DisplaySide towards);

// The side opposite `side` (`same` for `same`).
DisplaySide oppositeSide(DisplaySide side);

// Rounds halves away from zero and converts to a signed 32-bit integer; nothing
// when the value is not finite or does not fit.
std::optional<int32_t> roundedInt32(double value);

// Rounds halves away from zero and clamps to -1,000,000 … 1,000,000; a value that
// is not finite becomes 0. The form every display origin is configured in.
int32_t clampedOriginCoordinate(double value);

}  // namespace tarnwick
