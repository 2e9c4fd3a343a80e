#include "protocol/MonitorPacketFastInput.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {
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
    // Kind names are plain identifiers ("keyUp") and are written as they are.
    text += "{\"kind\":\"";
    text += event.kind;
    text += '"';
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
