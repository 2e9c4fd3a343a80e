#pragma once
// The user's choice of how HDR content on a virtual display is handled, the
// switch of a display's HDR mode, and the "--hdr-set" command-line mode that
// switches it from a child copy of the app.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "display/DisplayGeometry.hpp"

namespace tarnwick {

class UserDefaults;

// `auto` is spelled auto_ here (a C++ keyword); its stored text is "auto".
enum class HDRModeSetting { auto_, toneMapped, hdr, ours };

const char* toString(HDRModeSetting setting);
// Exactly one of the four raw values, else nothing.
std::optional<HDRModeSetting> hdrModeSettingFromString(const std::string& text);

namespace HDRModeSettings {

inline constexpr const char* kModeKey = "app.tarnwick.preferences.hdrMode";
inline constexpr const char* kMigratedKey = "app.tarnwick.preferences.hdrModeMigratedToAuto";

// Runs the migration first (except on the standard defaults under a test
// harness); absent reads as auto, any other unknown text as toneMapped.
HDRModeSetting current(UserDefaults& defaults);
// Moves an old stored "hdr" to "auto", once. True when a value changed.
bool migrate(UserDefaults& defaults);

}  // namespace HDRModeSettings

// Querying and switching a display's HDR mode. Either function may be missing:
// the facility is then unavailable, and callers act as for a missing system call.
// X11 has no HDR display mode, so the app's backend has neither.
struct DisplayHDRSwitch {
    std::function<bool(DisplayID)> isHDRModeEnabled;
    std::function<void(DisplayID, bool)> setHDRModeEnabled;

    static DisplayHDRSwitch unavailable() { return {}; }
};

// Starts a child process and calls `onExit` with its exit status from another
// thread; returns an error text when the child cannot be started.
using ChildLauncher = std::function<std::optional<std::string>(const std::string& executable,
                                                                const std::vector<std::string>& arguments,
                                                                std::function<void(int status)> onExit)>;
// posix_spawn of the executable, a waiting thread for its exit status.
ChildLauncher posixChildLauncher();
// The launcher this process uses: posixChildLauncher(), or none for a test
// copy of the app (which then switches in its own process).
ChildLauncher childLauncherForThisProcess();
// The running program's own executable ("/proc/self/exe" resolved); empty when unknown.
std::optional<std::string> currentExecutablePath();

// Switches a display's HDR mode without waiting for the result. On, with a
// launcher and an executable path, a child copy of the app does it with
// "--hdr-set"; otherwise it happens in this process.
void setDisplayHDRMode(DisplayID display, bool on, const DisplayHDRSwitch& hdrSwitch,
                       const std::optional<std::string>& executablePath, const ChildLauncher& launch);

// The "--hdr-set <display> on|off" mode. Returns the exit status, or nothing when
// the arguments don't ask for it (the app then starts normally). `sleepSeconds`
// waits between queries (tests pass a manual one), `now` reads uptime.
std::optional<int> hdrSetHelperMain(const std::vector<std::string>& arguments, const DisplayHDRSwitch& hdrSwitch,
                                    const std::function<double()>& now,
                                    const std::function<void(double)>& sleepSeconds);

// The settings toggle "HDR tone mapping by Tarnwick": on when the stored mode is
// `ours`; on stores "ours", off stores "auto".
struct HDRModeToggle {
    static constexpr const char* kTitleKey = "sender.settings.hdr_tone_mapping";
    static constexpr const char* kDetailKey = "sender.settings.hdr_tone_mapping_detail";

    static bool isOn(const std::string& storedMode);
    static std::string valueFor(bool on);

    DisplaySenderLanguage language;
    std::string mode;  // the string stored under the mode key ("" when absent)
    std::string title() const;
    std::string detail() const;
    bool isOn() const { return isOn(mode); }
};

}  // namespace tarnwick
