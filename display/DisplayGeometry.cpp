#include "display/DisplayGeometry.hpp"

#include <algorithm>
#include <limits>

namespace tarnwick {

std::optional<int32_t> roundedInt32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double r = std::round(value);  // halves away from zero
    if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(r);
}

int32_t clampedOriginCoordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int32_t>(std::clamp(std::round(value), -1'000'000.0, 1'000'000.0));
}

}  // namespace tarnwick
