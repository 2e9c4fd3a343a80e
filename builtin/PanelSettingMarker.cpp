#include "builtin/PanelSettingMarker.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "builtin/IMacOnlyMarkerFile.hpp"
#include "platform/HomePaths.hpp"

namespace tarnwick {

PanelSettingMarker PanelSettingMarker::standard() {
    return PanelSettingMarker(HomePaths::applicationSupport() / "builtin-panel.json");
}

bool PanelSettingMarker::exists() const { return IMacOnlyMarkerFile(url_).exists(); }

std::optional<PanelSetting> PanelSettingMarker::read() const {
    const auto text = readSmallFile(url_);
    return text ? decodePanelSetting(*text) : std::nullopt;
}

void PanelSettingMarker::recordBefore(const PanelSetting& setting) const {
    if (read()) return;
    if (!HomePaths::writeFileAtomically(url_, encodePanelSetting(setting)))
        throw MarkerFileError("the file " + url_.string() + " could not be written");
}

void PanelSettingMarker::remove() const { removeFileIfPresent(url_); }

std::string encodePanelSetting(const PanelSetting& s) {
    nlohmann::ordered_json object;
    object["output"] = s.output;
    object["enabled"] = s.enabled;
    object["width"] = s.mode.width;
    object["height"] = s.mode.height;
    object["refresh"] = s.mode.refresh;
    object["x"] = s.x;
    object["y"] = s.y;
    return object.dump();
}

std::optional<PanelSetting> decodePanelSetting(std::string_view text) {
    const auto o = nlohmann::json::parse(text, nullptr, false);
    if (!o.is_object()) return std::nullopt;
    auto has = [&](const char* key, auto check) { return o.contains(key) && check(o[key]); };
    auto isString = [](const nlohmann::json& v) { return v.is_string(); };
    auto isBool = [](const nlohmann::json& v) { return v.is_boolean(); };
    auto isSize = [](const nlohmann::json& v) { return v.is_number_unsigned() && v.get<uint64_t>() <= 65535; };
    auto isNumber = [](const nlohmann::json& v) { return v.is_number(); };
    auto isPlace = [](const nlohmann::json& v) {
        return v.is_number_integer() && v.get<int64_t>() >= -32768 && v.get<int64_t>() <= 32767;
    };
    if (!has("output", isString) || !has("enabled", isBool) || !has("width", isSize) || !has("height", isSize) ||
        !has("refresh", isNumber) || !has("x", isPlace) || !has("y", isPlace))
        return std::nullopt;
    PanelSetting s;
    s.output = o["output"].get<std::string>();
    if (s.output.empty()) return std::nullopt;
    s.enabled = o["enabled"].get<bool>();
    s.mode = {o["width"].get<uint32_t>(), o["height"].get<uint32_t>(), o["refresh"].get<double>()};
    s.x = o["x"].get<int32_t>();
    s.y = o["y"].get<int32_t>();
    return s;
}

bool putBackPanelSetting(BuiltinPanel& panel, const PanelSettingMarker& marker, std::string* line) {
    if (!marker.exists()) return true;
    const auto owed = marker.read();
    auto say = [&](std::string text) {
        if (line) *line = std::move(text);
    };
    if (!owed) {
        // Nothing usable to put back; an unreadable record is dropped.
        try {
            marker.remove();
        } catch (const MarkerFileError&) {
        }
        say("[builtin-restore] panel record unreadable; removed");
        return true;
    }
    if (panel.current(owed->output) == *owed || panel.apply(*owed)) {
        try {
            marker.remove();
        } catch (const MarkerFileError& e) {
            say(std::string("[builtin-restore] panel record removal failed: ") + e.what());
            return false;
        }
        say(fmt::format("[builtin-restore] {} put back to {}x{} at {:.2f} Hz, {},{} ({})", owed->output, owed->mode.width,
                        owed->mode.height, owed->mode.refresh, owed->x, owed->y, owed->enabled ? "on" : "off"));
        return true;
    }
    say("[builtin-restore] " + owed->output + " could not be put back; record retained");
    return false;
}

}  // namespace tarnwick
