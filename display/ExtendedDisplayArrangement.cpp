/*
 * Reduces the positions of a virtual display and one other display to a relative layout, carries
 * it through JSON, and later tests whether the current layout still agrees with it. makeSaved and
 * plan perform the same reduction, so a layout saved by one is recognised by the other even if
 * both displays have shifted together. Nothing here moves a display or keeps state; unusable input
 * comes back as nothing or as a plan that does not match.
 */
#include "display/ExtendedDisplayArrangement.hpp"
#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "platform/Environment.hpp"

namespace tarnwick::ExtendedDisplayArrangement {
namespace {

// Works in 64 bits because an int32_t subtraction can overflow, which is undefined: 2147483647
// minus -1 gives 2147483648 here and is returned as nothing.
std::optional<int32_t> subtract(int32_t a, int32_t b) {
    int64_t r = static_cast<int64_t>(a) - b;
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(r);
}

std::optional<int32_t> int32Of(const nlohmann::json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    // Large unsigned values must be caught before the signed read: 18446744073709551615 read as
    // int64_t would become -1 and pass the range check.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(u);
    }
    auto i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(i);
}

}  // namespace

std::string_view toString(Main main) { return main == Main::virtualDisplay ? "virtual" : "other"; }

std::optional<Main> mainFromString(std::string_view text) {
    if (text == "virtual") return Main::virtualDisplay;
    if (text == "other") return Main::other;
    return std::nullopt;
}

Bytes Saved::toJson() const {
    nlohmann::json json{{"main", std::string(toString(main))},
                        {"offset", {{"x", offset.x}, {"y", offset.y}}},
                        {"otherUUID", otherUUID}};
    std::string text = json.dump();
    return Bytes(text.begin(), text.end());
}

std::optional<Saved> Saved::fromJson(ByteView data) {
    auto json = parseBoundedJsonOrDiscarded(data);
    // A discarded parse result is not an object either, so this one check also covers text that is
    // not JSON.
    if (!json.is_object()) return std::nullopt;
    auto main = json.find("main");
    auto offset = json.find("offset");
    auto uuid = json.find("otherUUID");
    if (main == json.end() || offset == json.end() || uuid == json.end()) return std::nullopt;
    if (!main->is_string() || !offset->is_object() || !uuid->is_string()) return std::nullopt;
    auto m = mainFromString(main->get<std::string>());
    if (!m) return std::nullopt;
    auto x = offset->find("x");
    auto y = offset->find("y");
    if (x == offset->end() || y == offset->end()) return std::nullopt;
    auto ox = int32Of(*x), oy = int32Of(*y);
    if (!ox || !oy) return std::nullopt;
    return Saved{*m, {*ox, *oy}, uuid->get<std::string>()};
}

bool isEnabled() { return Environment::isOne("TK_SAVED_DISPLAY_ARRANGEMENT"); }

std::optional<Saved> load(const std::optional<Bytes>& data) {
    if (!data) return std::nullopt;
    auto saved = Saved::fromJson(ByteView(data->data(), data->size()));
    // fromJson accepts an empty otherUUID; it is refused here, because the layout could not be
    // tied to a display.
    if (!saved || saved->otherUUID.empty()) return std::nullopt;
    return saved;
}

// With the virtual display as main at (100, 50) and the other at (2020, 50), the saved offset is
// (1920, 0).
std::optional<Saved> makeSaved(const Current& current, const std::string& otherUUID) {
    if (current.main == Current::MainIs::neither || otherUUID.empty()) return std::nullopt;
    bool virtualIsMain = current.main == Current::MainIs::virtualDisplay;
    const Origin& mainOrigin = virtualIsMain ? current.virtualOrigin : current.otherOrigin;
    const Origin& other = virtualIsMain ? current.otherOrigin : current.virtualOrigin;
    auto dx = subtract(other.x, mainOrigin.x);
    auto dy = subtract(other.y, mainOrigin.y);
    if (!dx || !dy) return std::nullopt;
    return Saved{virtualIsMain ? Main::virtualDisplay : Main::other, {*dx, *dy}, otherUUID};
}

Plan plan(const Current& current, const Saved& saved) {
    Plan result{false, saved.main, saved.offset};
    if (current.main == Current::MainIs::neither) return result;
    Main currentMain = current.main == Current::MainIs::virtualDisplay ? Main::virtualDisplay : Main::other;
    // A different main display is a mismatch whatever the offsets; the result still carries the
    // saved main and offset for the caller to apply.
    if (currentMain != saved.main) return result;
    const Origin& mainOrigin = currentMain == Main::virtualDisplay ? current.virtualOrigin : current.otherOrigin;
    const Origin& other = currentMain == Main::virtualDisplay ? current.otherOrigin : current.virtualOrigin;
    auto dx = subtract(other.x, mainOrigin.x);
    auto dy = subtract(other.y, mainOrigin.y);
    // A difference that does not fit in int32_t cannot equal a saved offset, so it counts as a
    // mismatch.
    result.matches = dx && dy && *dx == saved.offset.x && *dy == saved.offset.y;
    return result;
}

}  // namespace tarnwick::ExtendedDisplayArrangement
