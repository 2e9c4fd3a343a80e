#pragma once
// What the settings panes read and change, as closures the app fills from the
// sender service and the update wrapper (the panes never reach the service
// itself), and the values each pane shows, read afresh from them. Main thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;

// A preference behind a switch: its value now, and its setter (which stores
// it and carries out its effect; it may put the value back, as the login item
// does when the system refuses).
struct SettingsSwitchSource {
    std::function<bool()> isOn = [] { return false; };
    std::function<void(bool)> set = [](bool) {};
};

// What the Advanced pane needs of a session.
struct SettingsSessionAddOns {
    bool receiverHasHalvane = false;
    std::optional<std::string> receiverHalvaneVersion;
};

struct SettingsPaneSource {
    std::function<DisplaySenderLanguage()> language = [] { return DisplaySenderLanguage::english; };
    SettingsSwitchSource openAtLogin, showsMenuBarIcon, autoConnectOnCable, preventDisplaySleep, autoRestartOnWake,
        verboseDisplayLogging;
    // The sessions in list order.
    std::function<std::vector<SettingsSessionAddOns>()> sessions = [] { return std::vector<SettingsSessionAddOns>(); };
    // ---- the update wrapper
    std::function<bool()> updatesAvailable = [] { return false; };
    std::function<bool()> canCheckForUpdates = [] { return false; };
    SettingsSwitchSource automaticallyChecksForUpdates;
    // The last check's line ("sender.v4.last_checked" with its date), none before the first.
    std::function<std::optional<std::string>(DisplaySenderLanguage)> lastChecked = [](DisplaySenderLanguage) {
        return std::optional<std::string>();
    };
    std::function<void()> checkForUpdates = [] {};
    // Calls `changed` after any change of the values above; ends with the token.
    std::function<Subscription(std::function<void()> changed)> watch = [](std::function<void()>) { return Subscription(); };
};

// The version the General pane names, whatever the build says.
inline constexpr const char* kSettingsShownVersion = "1.0.2";

// The General pane's values.
struct GeneralPaneValues {
    static constexpr const char* kShowGardenKey = "app.tarnwick.showGarden";

    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    bool openAtLogin = false, showsMenuBarIcon = true, autoConnectOnCable = true, preventDisplaySleep = false,
         autoRestartOnWake = true, showGarden = true, automaticallyChecksForUpdates = false;
    bool updatesAvailable = false, canCheckForUpdates = false;
    std::string productLine;  // the product with kSettingsShownVersion
    std::optional<std::string> lastChecked;
    bool operator==(const GeneralPaneValues&) const = default;

    // The automatic-check switch reads off without the update wrapper.
    static GeneralPaneValues read(const SettingsPaneSource& source, const UserDefaults& defaults);
};

struct SettingsAddOn {
    std::string name;
    std::optional<std::string> version;
    bool operator==(const SettingsAddOn&) const = default;
    // The name, then a space and the version when there is one.
    std::string title() const;
};

// The Advanced pane's values.
struct AdvancedPaneValues {
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    bool verboseDisplayLogging = false;
    std::vector<SettingsAddOn> addOns;
    bool operator==(const AdvancedPaneValues&) const = default;

    // The session described is the first with Halvane, else the first one.
    static std::vector<SettingsAddOn> addOnsOf(const std::vector<SettingsSessionAddOns>& sessions);
    static AdvancedPaneValues read(const SettingsPaneSource& source);
};

}  // namespace tarnwick
