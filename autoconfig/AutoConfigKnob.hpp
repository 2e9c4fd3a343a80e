#pragma once
// The vocabulary of the automatic configuration: the fourteen tuning knobs, the
// value a knob takes and the check of which values each knob accepts.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace tarnwick::TarnAutoConfig {

// Declaration order matters: decisions come back in it and the switch-file scan
// walks it.
enum class Knob {
    transport,
    deepColour,
    tileBands,
    captureQueueDepth,
    captureMaxFPS,
    vdRefresh,
    presentMode,
    keepWarm,
    partialPresents,
    scrollCopy,
    sidewaysCopies,
    copyAhead,
    encryption,
    cursorLane,
};
inline constexpr int knobCount = 14;
const std::array<Knob, knobCount>& allKnobs();
std::string_view toString(Knob knob);
std::optional<Knob> knobFromString(std::string_view id);

enum class ValueKind { string, number, boolean };

// A knob's or a fact's value: text, number or Boolean. Equal when of the same
// kind and equal (NaN equals nothing).
struct Value {
    std::variant<std::string, double, bool> held;

    static Value string(std::string text) { return Value{std::move(text)}; }
    static Value number(double n) { return Value{n}; }
    static Value boolean(bool b) { return Value{b}; }

    ValueKind kind() const { return static_cast<ValueKind>(held.index()); }
    const std::string* asString() const { return std::get_if<std::string>(&held); }
    const double* asNumber() const { return std::get_if<double>(&held); }
    const bool* asBool() const { return std::get_if<bool>(&held); }

    // The text of every log line: a string as it is, a number as "%g" ("120",
    // "0.5"), a Boolean as "on" or "off".
    std::string description() const;
    // The bare JSON scalar of the receiver's reports. fromJson tries a Boolean,
    // then a finite number, then a string; anything else is nothing.
    nlohmann::json toJson() const;
    static std::optional<Value> fromJson(const nlohmann::json& json);

    bool operator==(const Value&) const = default;
};

// The kind of value the knob takes.
ValueKind knobValueKind(Knob knob);
// The value check of a knob (exact texts, whole numbers in range, Booleans).
bool accepts(Knob knob, const Value& value);

// Whether a number is whole: rounding it half away from zero gives itself.
bool isWholeNumber(double n);

}  // namespace tarnwick::TarnAutoConfig
