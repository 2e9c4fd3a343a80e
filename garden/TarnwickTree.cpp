/*
 * Converts light hours to growth and back with one interpolation routine, reading the same table
 * with its columns swapped for the way back.
 */
#include "garden/TarnwickTree.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tarnwick {

double TarnwickTree::piecewiseLinear(std::span<const Point> table, double x) {
    assert(!table.empty());
    if (x <= table.front().first) return table.front().second;
    for (size_t i = 1; i < table.size(); ++i) {
        const auto [x1, y1] = table[i];
        if (x1 >= x) {
            const auto [x0, y0] = table[i - 1];
            // Ascending x keeps the divisor above 0. For 90 hours, between 30 and 150, this gives
            // 2 + 60/120 = 2.5.
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    }
    return table.back().second;
}

double TarnwickTree::growthForHours(double hours) {
    // A NaN would fail each comparison in the lookup and come out as full growth, so it becomes 0
    // first.
    return piecewiseLinear(hoursToGrowth, std::isnan(hours) ? 0.0 : std::max(0.0, hours));
}

double TarnwickTree::hoursForGrowth(double growth) {
    // Swapping works because the growth column ascends too.
    static const auto swapped = [] {
        std::array<Point, hoursToGrowth.size()> out{};
        std::transform(hoursToGrowth.begin(), hoursToGrowth.end(), out.begin(),
                       [](const Point& p) { return Point{p.second, p.first}; });
        return out;
    }();
    const double g = std::isnan(growth) ? 0.0 : std::clamp(growth, 0.0, 7.0);
    return piecewiseLinear(swapped, g);
}

}  // namespace tarnwick
