#pragma once
// Tuning values read from the process environment, the user defaults and the
// scroll-copy switch file, and two facts about this machine's displays.
// Environment readers look the variable up afresh at every call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class UserDefaults;

// "TK_VD_HZ": a number of Hz, 24 to 240; the whole text must parse.
std::optional<double> virtualDisplayRefreshOverride();
// "TK_SCK_FPS": a decimal integer above 0.
std::optional<int64_t> screenCaptureFrameRateOverride();
// A decimal integer with an optional sign and digits only, without overflow
// ("QD", "MPVP", "MIFEF").
std::optional<int64_t> environmentInteger(std::string_view name);
// The same rule applied to a text.
std::optional<int64_t> parseDecimalInteger(std::string_view text);

// True unless a Bool false is stored (a stored text reads as true).
bool sleepWithMacPreference(const UserDefaults& defaults);
bool matchThisMacDisplayTonePreference(const UserDefaults& defaults);
bool sleepWithMacPreference();
bool matchThisMacDisplayTonePreference();

// What this area needs of the automatic configuration's knob registry; that
// subsystem installs its own answers at start. Unset members answer nothing.
struct AutoConfigKnobRegistry {
    // The user-defaults key of a knob, when the registry has one.
    std::function<std::optional<std::string>(std::string_view knob)> defaultsKey;
    // The knob's switch-file path relative to the home folder, when it names one.
    std::function<std::optional<std::string>(std::string_view knob)> switchFilePath;
};
void setAutoConfigKnobRegistry(AutoConfigKnobRegistry registry);
AutoConfigKnobRegistry autoConfigKnobRegistry();

// A per-knob note of whether its switch file was present at the last look; it
// answers the one log line a change of presence deserves.
struct SwitchFileNote {
    std::string knob;
    std::optional<bool> wasPresent;  // unknown at first
    std::optional<std::string> logLine(bool presentNow, const std::string& path);
    bool operator==(const SwitchFileNote&) const = default;
};

std::string scrollCopyDefaultsKey();
std::filesystem::path scrollCopySwitchFileURL();
// The switch file's text (read at most once a second of `now`; a time before
// the last read forces a new read), or nothing when there is no readable file.
// Changes of the file's presence are logged once each.
std::optional<std::string> readScrollCopySwitchFile(double now);
void resetScrollCopySwitchCache();  // back to the state at process start

// Scroll-copy modes: 0 off, 1 on, 2 verify.
int parseScrollCopySwitch(int mode, const std::optional<std::string>& text);
int resolveScrollCopyMode(std::optional<int> mode, const std::optional<std::string>& environment,
                          std::optional<bool> allowed);

// The built-in panel's brightness, 0 to 1: on Linux the backlight that
// chooseBacklight picks under `backlightRoot` (normally /sys/class/backlight);
// nothing without one.
std::optional<double> builtInDisplayBrightness(const std::filesystem::path& backlightRoot);
std::optional<double> builtInDisplayBrightness();
// Whether virtual display modes take a transfer function. Our X11 virtual
// displays have no such mode attribute, so this is false; worked out once.
bool virtualDisplaySupportsTransferFunction();

}  // namespace tarnwick
