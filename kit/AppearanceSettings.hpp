#pragma once
// Where the kit reads the desktop's appearance: dark or light from the
// freedesktop settings portal's "color-scheme", else from the palette's
// lightness; reduce motion from GNOME's "enable-animations" where present,
// else from the app's own preference. Each source is a port; the Linux one asks
// the portal over the session bus, the stand-in answers fixed values.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/KitColor.hpp"

namespace tarnwick {

enum class ColorSchemePreference { noPreference, dark, light };

struct AppearanceSettings {
    // Absent when the portal does not answer.
    std::function<std::optional<ColorSchemePreference>()> colorScheme;
    // GNOME's enable-animations; absent where the desktop has no such setting.
    std::function<std::optional<bool>()> animationsEnabled;
    // Waits up to `timeoutSeconds` for the first answers (a watching source
    // reads them off the caller's thread); true once they are in (fixed
    // answers always are).
    std::function<bool(double timeoutSeconds)> waitForFirstReading;
};

// The portal on the session bus (or on `busAddress`, for tests), watched on a
// thread of its own: both settings are read once, then followed through the
// portal's SettingChanged signal. The answers are the last ones read and
// never wait for the bus; nothing is known before the first reading.
AppearanceSettings portalAppearanceSettings(std::optional<std::string> busAddress = std::nullopt);
// One Boolean of the portal's settings (namespace and key), read now on the
// caller's thread within a second; none when the portal or the key is missing.
std::optional<bool> readPortalFlag(const std::string& settingsNamespace, const std::string& key,
                                   std::optional<std::string> busAddress = std::nullopt);
// One text of the portal's settings, read now on the caller's thread within
// half a second; none when the portal or the key is missing.
std::optional<std::string> readPortalText(const std::string& settingsNamespace, const std::string& key,
                                          std::optional<std::string> busAddress = std::nullopt);
// The desktop's settings: the portal, or under a test host the stand-in that
// knows nothing (so windows fall back to their palette and the preference).
AppearanceSettings desktopAppearanceSettings();
// Fixed answers.
AppearanceSettings fixedAppearanceSettings(std::optional<ColorSchemePreference> scheme, std::optional<bool> animations);

// The user-defaults Boolean read when the desktop says nothing of animations.
inline constexpr const char* reduceMotionPreferenceKey = "app.tarnwick.preferences.reduceMotion";

// Dark or light: the portal's answer when it has one, else dark when the
// palette's window colour is darker than mid-grey (lightness 0...1).
KitAppearance resolveAppearance(std::optional<ColorSchemePreference> scheme, double paletteWindowLightness);
bool resolveReduceMotion(std::optional<bool> animationsEnabled, bool preference);

class UserDefaults;

// What a window root reads: the appearance when the desktop names one (absent:
// the window falls back to its palette), and whether to reduce motion (the
// desktop's setting, else the preference in `defaults`). Read afresh at each call.
std::function<std::optional<KitAppearance>()> appearanceSource(AppearanceSettings settings);
std::function<bool()> reduceMotionSource(AppearanceSettings settings, std::shared_ptr<UserDefaults> defaults);

// The portal's color-scheme value (0 none, 1 dark, 2 light); nothing for others.
std::optional<ColorSchemePreference> colorSchemeFromPortalValue(uint32_t value);

}  // namespace tarnwick
