/*
 * Keeps a replaced panel setting as a small JSON record on disk and later puts it back. The record
 * is written before the panel is changed, and its presence is what marks a setting as owed.
 * Restoring applies the record first and removes it afterwards, so a failed attempt leaves it for
 * the next one.
 */
#include "builtin/PanelSettingMarker.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "builtin/IMacOnlyMarkerFile.hpp"
#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"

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
    // A readable record wins, so a second change in a row does not overwrite the original setting
    // with an intermediate one. An unreadable record counts as none and is replaced.
    if (read()) return;
    if (!HomePaths::writeFileAtomically(url_, encodePanelSetting(setting)))
        throw MarkerFileError("the file " + url_.string() + " could not be written");
}

void PanelSettingMarker::remove() const { removeFileIfPresent(url_); }

std::string encodePanelSetting(const PanelSetting& s) {
    // The ordered type writes the keys in the order they are added here.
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
    return readJsonRecord(text, [](const JsonObjectReader& o) -> std::optional<PanelSetting> {
        PanelSetting s;
        s.output = o.required<std::string>("output");
        // Without an output name there is no panel to apply the setting to, so the record counts
        // as unreadable.
        if (s.output.empty()) return std::nullopt;
        s.enabled = o.required<bool>("enabled");
        s.mode = {o.required<uint16_t>("width"), o.required<uint16_t>("height"), o.required<double>("refresh")};
        s.x = o.required<int16_t>("x");
        s.y = o.required<int16_t>("y");
        return s;
    });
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
    // A panel that already has the setting is not reconfigured; the marker is then removed just as
    // after a successful apply.
    if (panel.current(owed->output) == *owed || panel.apply(*owed)) {
        try {
            marker.remove();
        } catch (const MarkerFileError& e) {
            say(std::string("[builtin-restore] panel record removal failed: ") + e.what());
            // The panel is right but the marker is still there. A later call that finds the
            // setting unchanged skips the apply and tries the removal again.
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
