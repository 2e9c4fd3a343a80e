/*
 * Turns panes into names and title keys, and ties the selected pane to its stored name. The names
 * written on a choice come from toString, so they must keep matching the text the constructor
 * compares with.
 */
#include "ui/settings/SettingsTab.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

std::string_view toString(SettingsTab tab) { return tab == SettingsTab::advanced ? "advanced" : "general"; }

std::optional<SettingsTab> settingsTabFromString(std::string_view text) {
    for (SettingsTab tab : kAllSettingsTabs)
        if (toString(tab) == text) return tab;
    return std::nullopt;
}

std::string_view titleKey(SettingsTab tab) {
    return tab == SettingsTab::advanced ? "sender.settings.advanced" : "sender.settings.general";
}

std::string title(SettingsTab tab, DisplaySenderLanguage language) {
    return LocalizationStore::shared().text(titleKey(tab), language);
}

SettingsRequests::SettingsRequests(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {
    // Only the exact name counts: any other text (or a number) opens General.
    if (defaults_->stringForKey(kSelectedPaneKey) == std::optional<std::string>("advanced"))
        selected.set(SettingsTab::advanced);
    // Added after the stored pane is applied, so that loading it doesn't write it back. The
    // callback uses this, so the object has to outlive any set().
    selected.addDidSet([this](const SettingsTab&) { defaults_->set(kSelectedPaneKey, std::string(toString(selected.get()))); });
}

}  // namespace tarnwick
