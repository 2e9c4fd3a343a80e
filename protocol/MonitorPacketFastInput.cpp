#include "protocol/MonitorPacketFastInput.hpp"

#include <fmt/core.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {
// Kind names are plain identifiers ("keyUp") and go out as they are; anything
// else is escaped as JSON text (invalid UTF-8 replaced), so a kind can never
// end the string early or add keys.
void appendKindText(std::string& out, const std::string& kind) {
    const bool plain = std::all_of(kind.begin(), kind.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (plain) {
        out += '"';
        out += kind;
        out += '"';
        return;
    }
    out += nlohmann::json(kind).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class T>
void appendField(std::string& out, std::string_view key, const std::optional<T>& value) {
    if (!value) return;
    out += ",\"";
    out += key;
    out += "\":";
    if constexpr (std::is_same_v<T, bool>) {
        out += *value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        out += jsonText(nlohmann::json(*value));  // shortest round-trip form, "1.0"
    } else {
        out += fmt::format("{}", *value);
    }
}
}  // namespace

Bytes makeFastPacket(const MonitorInputEvent& event) {
    std::string text;
    text.reserve(96);
    text += "{\"kind\":";
    appendKindText(text, event.kind);
    appendField(text, "dx", event.dx);
    appendField(text, "dy", event.dy);
    appendField(text, "preciseDX", event.preciseDX);
    appendField(text, "preciseDY", event.preciseDY);
    appendField(text, "scrollX", event.scrollX);
    appendField(text, "scrollY", event.scrollY);
    appendField(text, "isNatural", event.isNatural);
    appendField(text, "keyCode", event.keyCode);
    text += '}';
    return makeMonitorPacket(MonitorPacketType::inputEvent, bytesOf(text));
}

}  // namespace tarnwick
