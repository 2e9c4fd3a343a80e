#pragma once
// The growth scale: one number from 0 to 7 read from hours of light through one
// fixed table, in both directions.

#include <array>
#include <span>
#include <utility>

namespace tarnwick {

struct TarnwickTree {
    using Point = std::pair<double, double>;

    // Hours of light to growth.
    static constexpr std::array<Point, 8> hoursToGrowth{{
        {0, 0}, {3, 1}, {30, 2}, {150, 3}, {500, 4}, {1500, 5}, {4000, 6}, {10000, 7}}};

    // The straight-line reading of a non-empty table sorted by ascending x; the
    // first y at or below the first x, the last y beyond the last x.
    static double piecewiseLinear(std::span<const Point> table, double x);
    // Growth for hours of light; negative and NaN hours count as 0.
    static double growthForHours(double hours);
    // Hours of light for a growth, clamped to 0...7 first (NaN counts as 0).
    static double hoursForGrowth(double growth);
};

}  // namespace tarnwick
