#pragma once
// The second recovery marker: the panel setting (output, mode, position) that
// a display-server change replaced. The display server keeps such changes
// after the app ends, so the marker is written before the change, and the
// watchdog or the next start puts the setting back and removes the marker.
// "builtin-panel.json" beside "imac-only.json".

#include <filesystem>
#include <optional>
#include <string>

#include "builtin/BuiltinPanel.hpp"

namespace tarnwick {

class PanelSettingMarker {
public:
    explicit PanelSettingMarker(std::filesystem::path url) : url_(std::move(url)) {}
    static PanelSettingMarker standard();

    const std::filesystem::path& url() const { return url_; }
    bool exists() const;
    std::optional<PanelSetting> read() const;
    // Keeps an earlier record: the first setting replaced is the one owed.
    // Throws MarkerFileError when it cannot be written.
    void recordBefore(const PanelSetting& setting) const;
    void remove() const;  // throws MarkerFileError

private:
    std::filesystem::path url_;
};

std::string encodePanelSetting(const PanelSetting& setting);
std::optional<PanelSetting> decodePanelSetting(std::string_view text);

// Puts a recorded setting back when one is owed; true when there was none or
// it was applied and the marker removed. The line says what happened.
bool putBackPanelSetting(BuiltinPanel& panel, const PanelSettingMarker& marker, std::string* line);

}  // namespace tarnwick
