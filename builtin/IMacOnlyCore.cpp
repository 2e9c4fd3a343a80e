#include "builtin/IMacOnlyCore.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tarnwick::IMacOnlyCore {

std::string toString(Route route) { return route == Route::off ? "off" : "mirror"; }

std::optional<Route> routeFromString(std::string_view text) {
    if (text == "off") return Route::off;
    if (text == "mirror") return Route::mirror;
    return std::nullopt;
}

std::string encode(const Saved& saved) {
    nlohmann::ordered_json object;
    object["brightness"] = saved.brightness;
    object["builtin"] = saved.builtin;
    if (saved.route) object["route"] = toString(*saved.route);
    return object.dump();
}

std::optional<Saved> decode(std::string_view text) {
    const auto object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto brightness = object.find("brightness");
    const auto builtin = object.find("builtin");
    if (brightness == object.end() || !brightness->is_number()) return std::nullopt;
    if (builtin == object.end() || !builtin->is_number_integer()) return std::nullopt;
    const bool inRange = builtin->is_number_unsigned() &&
                         builtin->get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
    if (!inRange) return std::nullopt;
    Saved saved;
    saved.brightness = brightness->get<double>();
    saved.builtin = builtin->get<uint32_t>();
    if (const auto route = object.find("route"); route != object.end()) {
        if (!route->is_string()) return std::nullopt;
        saved.route = routeFromString(route->get<std::string>());
        if (!saved.route) return std::nullopt;
    }
    return saved;
}

double clampedRestoreLevel(double saved) {
    if (std::isnan(saved) || saved <= 0) return 0.25;
    if (saved >= 1) return 1.0;
    return saved;
}

}  // namespace tarnwick::IMacOnlyCore
