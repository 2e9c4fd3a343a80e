#include "input/HeldInput.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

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
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("version", 0) != 1) return std::nullopt;
    try {
        HeldInput record;
        record.owner = {j.at("owner").at("pid").get<int32_t>(), j.at("owner").at("started").get<uint64_t>()};
        for (const auto& item : j.at("held")) {
            const auto kind = item.at(0).get<std::string>();
            const auto code = item.at(1).get<int64_t>();
            if ((kind != "key" && kind != "button") || code < 0 || code > 255) return std::nullopt;
            record.held.push_back({kind == "key" ? Kind::key : Kind::button, static_cast<uint8_t>(code)});
        }
        if (const auto found = j.find("repeatOff"); found != j.end()) {
            if (!found->is_array()) return std::nullopt;
            for (const auto& item : *found) {
                if (!item.is_number_integer()) return std::nullopt;
                const auto code = item.get<int64_t>();
                if (code < 0 || code > 255) return std::nullopt;
                record.repeatOff.push_back(static_cast<uint8_t>(code));
            }
        }
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick
