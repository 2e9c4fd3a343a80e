#pragma once
// What the sender service needs of the system and of the areas built around
// it: the login item, the language broadcast to the iMacs, ending and
// relaunching the app, permission checks, opening addresses, and the session
// operations that belong to areas not built yet (display modes, the input
// mode packet, the cable test, the built-in display, the nudge controller,
// discovery, auto-connect). Every closure is called on the main queue; the
// defaults of the stand-in do nothing and answer "not there". onLinux() gives
// the app's backends.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class DisplaySenderSession;

// The app's entry that starts it at login: an XDG autostart file.
struct LoginItemPort {
    std::function<bool()> isEnabled = [] { return false; };
    // Empty on success, else why it failed.
    std::function<std::optional<std::string>(bool enable)> setEnabled = [](bool) {
        return std::optional<std::string>("no login item here");
    };
};

struct PermissionPort {
    std::function<bool()> screenRecordingGranted = [] { return false; };
    std::function<bool()> inputMonitoringGranted = [] { return false; };
    std::function<bool()> accessibilityTrusted = [] { return false; };
};

struct ServicePorts {
    LoginItemPort loginItem;
    PermissionPort permissions;
    // Sends the packet once to each address's control port on a fresh
    // connection, off the main queue; nothing is read back or reported.
    std::function<void(std::vector<std::string> addresses, Bytes packet)> sendToReceivers =
        [](std::vector<std::string>, Bytes) {};
    std::function<void()> terminate = [] {};
    // Starts the app again with these arguments (program first); false when it could not.
    std::function<bool(const std::vector<std::string>& arguments)> relaunch = [](const std::vector<std::string>&) {
        return false;
    };
    std::function<void(const std::string& address)> openURL = [](const std::string&) {};
    // Writes the app's window images into the folder.
    std::function<void(const std::filesystem::path& folder)> writeWindowSnapshots = [](const std::filesystem::path&) {};

    // Session operations of the neighbouring areas.
    std::function<void(DisplaySenderSession&, DisplayMode)> chooseDisplayMode = [](DisplaySenderSession&, DisplayMode) {};
    std::function<void(DisplaySenderSession&)> sendInputControlMode = [](DisplaySenderSession&) {};
    std::function<void(DisplaySenderSession&)> startCableTest = [](DisplaySenderSession&) {};
    std::function<void(bool streaming, bool refresh60)> builtinRefresh = [](bool, bool) {};
    std::function<void(bool nonUSBStreaming)> nudgeStreaming = [](bool) {};
    // This computer's state for the known iMacs, told over the nudge channel.
    std::function<void(bool asleep, bool locked, bool cableIn)> nudgeMacState = [](bool, bool, bool) {};
    std::function<void()> restartDiscovery = [] {};
    // Auto-connect: a user-asked lookup for the first session, and its switch.
    std::function<void(DisplaySenderSession&)> autoConnectLookup = [](DisplaySenderSession&) {};
    std::function<void(bool enabled)> setAutoConnectEnabled = [](bool) {};

    static ServicePorts onLinux();
};

// The app's own executable and the arguments to start it again with.
std::vector<std::string> relaunchArguments(const std::vector<std::string>& launchArguments);
// Starts /proc/self/exe with the arguments, without a shell, after `delaySeconds`
// (a detached child waits, then executes the program); false when it could not start.
bool relaunchSelf(const std::vector<std::string>& arguments, double delaySeconds);

// The desktop's autostart folder: "$XDG_CONFIG_HOME/autostart" ("~/.config" when unset).
std::filesystem::path autostartFolder();
// The XDG autostart entry: "app.tarnwick.Tarnwick.desktop" in that folder.
std::filesystem::path autostartEntryPath();
LoginItemPort xdgAutostartLoginItem(std::filesystem::path entry, std::string executable);
// The desktop entry that registers the "tarnwick" scheme
// ("$XDG_DATA_HOME/applications/app.tarnwick.Tarnwick-url.desktop"); false when
// it could not be written.
bool writeSchemeHandlerEntry(const std::filesystem::path& entry, const std::string& executable);
std::filesystem::path schemeHandlerEntryPath();
// Quotes one argument of a desktop entry's Exec line.
std::string desktopExecArgument(const std::string& argument);
// A desktop entry's Exec value that runs `arguments` (program first), each quoted.
std::string desktopExecLine(const std::vector<std::string>& arguments);

}  // namespace tarnwick
