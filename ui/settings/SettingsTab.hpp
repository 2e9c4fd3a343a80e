#pragma once
// The settings window's panes, in tab order, and the pane the window shows:
// read once from the settings when the requests object is made, stored again
// at every choice (from the tab bar, a window route or the snapshot export).
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/SettingsTab.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;

inline constexpr SettingsTab kAllSettingsTabs[] = {SettingsTab::general, SettingsTab::advanced};

std::string_view toString(SettingsTab tab);
std::optional<SettingsTab> settingsTabFromString(std::string_view text);
// "sender.settings.general", "sender.settings.advanced".
std::string_view titleKey(SettingsTab tab);
// The title in a language.
std::string title(SettingsTab tab, DisplaySenderLanguage language);

class SettingsRequests {
public:
    static constexpr const char* kSelectedPaneKey = "app.tarnwick.settings.selectedPane";

    // "advanced" gives the Advanced pane; anything else, or nothing, General.
    // Nothing is written here.
    explicit SettingsRequests(std::shared_ptr<UserDefaults> defaults);

    // Every set() stores the pane's name under kSelectedPaneKey.
    Published<SettingsTab> selected{SettingsTab::general};

private:
    std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace tarnwick
