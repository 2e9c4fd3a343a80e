/*
 * Builds the values the two panes show by calling the source's closures on every read, so a result
 * is a snapshot that can be compared with an earlier one. The language is read first because the
 * product line and the last-check line are made in it.
 */
#include "ui/settings/SettingsPaneSource.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

GeneralPaneValues GeneralPaneValues::read(const SettingsPaneSource& source, const UserDefaults& defaults) {
    GeneralPaneValues v;
    v.language = source.language();
    v.openAtLogin = source.openAtLogin.isOn();
    v.showsMenuBarIcon = source.showsMenuBarIcon.isOn();
    v.autoConnectOnCable = source.autoConnectOnCable.isOn();
    v.preventDisplaySleep = source.preventDisplaySleep.isOn();
    v.autoRestartOnWake = source.autoRestartOnWake.isOn();
    // A key with no stored value shows the garden; only a stored false hides it.
    v.showGarden = defaults.storedBool(kShowGardenKey).value_or(true);
    v.updatesAvailable = source.updatesAvailable();
    // The short circuit leaves the switch's closure uncalled when there is no update wrapper.
    v.automaticallyChecksForUpdates = v.updatesAvailable && source.automaticallyChecksForUpdates.isOn();
    v.canCheckForUpdates = source.canCheckForUpdates();
    v.productLine =
        LocalizationStore::shared().text("sender.settings.product_version", v.language, {{"version", kSettingsShownVersion}});
    v.lastChecked = v.updatesAvailable ? source.lastChecked(v.language) : std::nullopt;
    return v;
}

std::string SettingsAddOn::title() const { return version ? name + " " + *version : name; }

std::vector<SettingsAddOn> AdvancedPaneValues::addOnsOf(const std::vector<SettingsSessionAddOns>& sessions) {
    if (sessions.empty()) return {};
    // Starts at the first session, so the check after the loop ends in an empty list when none has
    // Halvane. With flags false, true, true the second is chosen.
    const SettingsSessionAddOns* chosen = &sessions.front();
    for (const auto& session : sessions) {
        if (session.receiverHasHalvane) {
            chosen = &session;
            break;
        }
    }
    if (!chosen->receiverHasHalvane) return {};
    return {SettingsAddOn{"Halvane", chosen->receiverHalvaneVersion}};
}

AdvancedPaneValues AdvancedPaneValues::read(const SettingsPaneSource& source) {
    return {source.language(), source.verboseDisplayLogging.isOn(), addOnsOf(source.sessions())};
}

}  // namespace tarnwick
