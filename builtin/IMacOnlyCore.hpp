#pragma once
// The recovery marker's record: what iMac-only mode owes the built-in panel
// (its display, its brightness before the change, and whether it was switched
// off). Its file form is one compact JSON object with the keys "brightness",
// "builtin" and, for a switched-off panel only, "route".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::IMacOnlyCore {

enum class Route { mirror, off };

std::string toString(Route route);
std::optional<Route> routeFromString(std::string_view text);

struct Saved {
    double brightness = 0.75;
    uint32_t builtin = 0;
    std::optional<Route> route;
    bool operator==(const Saved&) const = default;
};

// {"brightness":0.5,"builtin":1} (with ,"route":"off" for a switched-off panel).
std::string encode(const Saved& saved);
// Nothing for bad JSON, a missing or mistyped key, or a route that is neither
// "mirror" nor "off"; unknown keys are ignored.
std::optional<Saved> decode(std::string_view text);

// A saved level as a restore sets it: 0.25 for 0 or less, 1.0 for 1 or more.
double clampedRestoreLevel(double saved);

}  // namespace tarnwick::IMacOnlyCore
