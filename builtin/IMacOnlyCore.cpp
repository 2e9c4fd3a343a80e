/*
 * Turns the recovery record into JSON text and back, and maps a saved level to one that a restore
 * sets.
 */
#include "builtin/IMacOnlyCore.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/JsonObjectReader.hpp"

namespace tarnwick::IMacOnlyCore {

std::string toString(Route route) { return route == Route::off ? "off" : "mirror"; }

std::optional<Route> routeFromString(std::string_view text) {
    if (text == "off") return Route::off;
    if (text == "mirror") return Route::mirror;
    return std::nullopt;
}

std::string encode(const Saved& saved) {
    // The ordered type writes the keys in the order they are added.
    nlohmann::ordered_json object;
    object["brightness"] = saved.brightness;
    object["builtin"] = saved.builtin;
    if (saved.route) object["route"] = toString(*saved.route);
    return object.dump();
}

std::optional<Saved> decode(std::string_view text) {
    return readJsonRecord(text, [](const JsonObjectReader& o) -> std::optional<Saved> {
        Saved saved;
        saved.brightness = o.required<double>("brightness");
        saved.builtin = o.required<uint32_t>("builtin");
        if (const auto route = o.optional<std::string>("route")) {
            saved.route = routeFromString(*route);
            // An unknown route voids the whole record; left empty it would be taken for mirror.
            if (!saved.route) return std::nullopt;
        }
        return saved;
    });
}

double clampedRestoreLevel(double saved) {
    // NaN needs its own test, since both comparisons are false for it and it would be returned
    // unchanged.
    if (std::isnan(saved) || saved <= 0) return 0.25;
    if (saved >= 1) return 1.0;
    return saved;
}

}  // namespace tarnwick::IMacOnlyCore
