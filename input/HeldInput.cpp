#include "input/HeldInput.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/JsonObjectReader.hpp"

namespace tarnwick {

bool HeldInput::add(Press press) {
    if (std::find(held.begin(), held.end(), press) != held.end()) return false;
    held.push_back(press);
    return true;
}

bool HeldInput::remove(Press press) {
    const auto found = std::find(held.begin(), held.end(), press);
    if (found == held.end()) return false;
    held.erase(found);
    return true;
}

void HeldInput::noteRepeatOff(uint8_t keycode) {
    if (std::find(repeatOff.begin(), repeatOff.end(), keycode) == repeatOff.end()) repeatOff.push_back(keycode);
}

bool HeldInput::takeRepeatOff(uint8_t keycode) {
    const auto found = std::find(repeatOff.begin(), repeatOff.end(), keycode);
    if (found == repeatOff.end()) return false;
    repeatOff.erase(found);
    return true;
}

std::string HeldInput::toJson() const {
    nlohmann::json order = nlohmann::json::array();
    for (const auto& press : held) order.push_back({press.kind == Kind::key ? "key" : "button", press.code});
    nlohmann::json text{{"version", 1}, {"owner", {{"pid", owner.pid}, {"started", owner.started}}}, {"held", order}};
    // Left out when empty: a record as an earlier build wrote it.
    if (!repeatOff.empty()) text["repeatOff"] = repeatOff;
    return text.dump();
}

std::optional<HeldInput> HeldInput::fromJson(std::string_view text) {
    return readJsonRecord(text, [](const JsonObjectReader& r) -> std::optional<HeldInput> {
        if (r.required<int64_t>("version") != 1) return std::nullopt;
        const auto owner = r.requiredObject("owner");
        HeldInput record;
        record.owner = {owner.required<int32_t>("pid"), owner.required<uint64_t>("started")};
        for (const nlohmann::json& item : jsonElements(r.requiredValue("held"), "held")) {
            const auto [kind, code] = jsonTupleAs<std::string, uint8_t>(item, "held");
            if (kind != "key" && kind != "button") return std::nullopt;
            record.held.push_back({kind == "key" ? Kind::key : Kind::button, code});
        }
        if (auto codes = r.optionalArray<uint8_t>("repeatOff")) record.repeatOff = std::move(*codes);
        return record;
    });
}

}  // namespace tarnwick
