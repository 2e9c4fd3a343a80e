/*
 * Names the knobs, converts their values to and from text and JSON, and decides which values a
 * knob accepts. A value read from JSON carries its own kind; the acceptance check compares that
 * with the kind the knob takes before it looks at ranges or texts. Names are found by the knob's
 * number, so the enum and the name table move together.
 */
#include "autoconfig/AutoConfigKnob.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

namespace tarnwick::TarnAutoConfig {

namespace {

// Kept in the order of Knob, which is used as the index both ways.
constexpr std::array<std::string_view, knobCount> knobNames = {
    "transport",     "deepColour",      "tileBands",  "captureQueueDepth", "captureMaxFPS",
    "vdRefresh",     "presentMode",     "keepWarm",   "partialPresents",   "scrollCopy",
    "sidewaysCopies", "copyAhead",      "encryption", "cursorLane",
};

bool oneOf(const std::string& text, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// NaN and the infinities fail in isWholeNumber, so the bounds see finite numbers only.
bool wholeIn(double n, double low, double high) { return isWholeNumber(n) && n >= low && n <= high; }

}  // namespace

const std::array<Knob, knobCount>& allKnobs() {
    static const std::array<Knob, knobCount> knobs = [] {
        std::array<Knob, knobCount> out{};
        for (int i = 0; i < knobCount; ++i) out[i] = static_cast<Knob>(i);
        return out;
    }();
    return knobs;
}

std::string_view toString(Knob knob) { return knobNames[static_cast<size_t>(knob)]; }

std::optional<Knob> knobFromString(std::string_view id) {
    for (int i = 0; i < knobCount; ++i)
        if (knobNames[i] == id) return static_cast<Knob>(i);
    return std::nullopt;
}

std::string Value::description() const {
    if (auto* s = asString()) return *s;
    // The format keeps six significant digits, so 1234567 reads "1.23457e+06"; this text is not
    // meant to be read back.
    if (auto* n = asNumber()) return fmt::format("{:g}", *n);
    return *asBool() ? "on" : "off";
}

nlohmann::json Value::toJson() const {
    if (auto* s = asString()) return *s;
    if (auto* n = asNumber()) return *n;
    return *asBool();
}

std::optional<Value> Value::fromJson(const nlohmann::json& json) {
    if (json.is_boolean()) return boolean(json.get<bool>());
    if (json.is_number()) {
        // Whole and fractional JSON numbers both become double, so 120 and 120.0 compare equal
        // afterwards.
        double n = json.get<double>();
        if (std::isfinite(n)) return number(n);
        return std::nullopt;
    }
    if (json.is_string()) return string(json.get<std::string>());
    return std::nullopt;
}

// A knob without a case counts as text, so a new number or Boolean knob must be listed here, or
// accepts refuses its values.
ValueKind knobValueKind(Knob knob) {
    switch (knob) {
        case Knob::keepWarm:
        case Knob::scrollCopy:
        case Knob::sidewaysCopies:
        case Knob::copyAhead:
        case Knob::encryption:
            return ValueKind::boolean;
        case Knob::tileBands:
        case Knob::captureQueueDepth:
        case Knob::captureMaxFPS:
        case Knob::vdRefresh:
            return ValueKind::number;
        default:
            return ValueKind::string;
    }
}

// The finite test is needed because infinity rounds to itself.
bool isWholeNumber(double n) { return std::isfinite(n) && std::round(n) == n; }

bool accepts(Knob knob, const Value& value) {
    // Settling the kind first is what lets the string pointer be dereferenced further down. Then
    // captureQueueDepth takes 3 to 8, so 2 and 4.5 are both refused, and cursorLane takes "UDP"
    // but not "udp".
    if (value.kind() != knobValueKind(knob)) return false;
    if (value.kind() == ValueKind::boolean) return true;
    if (auto* n = value.asNumber()) {
        switch (knob) {
            case Knob::tileBands: return wholeIn(*n, 1, 16);
            case Knob::captureQueueDepth: return wholeIn(*n, 3, 8);
            case Knob::captureMaxFPS: return wholeIn(*n, 1, 480);
            case Knob::vdRefresh: return wholeIn(*n, 1, 240);
            default: return false;
        }
    }
    const std::string& s = *value.asString();
    switch (knob) {
        case Knob::transport: return s == "tiles";
        case Knob::deepColour: return oneOf(s, {"off", "sdr", "hdr"});
        case Knob::presentMode:
            return oneOf(s, {"fast:1+lock pfull", "fast:1+lock pdirty", "fast:1 pfull", "fast:1 pdirty"});
        case Knob::partialPresents: return oneOf(s, {"pfull", "pdirty"});
        case Knob::cursorLane: return oneOf(s, {"UDP", "TCP"});
        default: return false;
    }
}

}  // namespace tarnwick::TarnAutoConfig
