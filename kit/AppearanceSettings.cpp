/*
 * Turns the desktop's optional answers on colour scheme and animations into the values windows
 * use. The settings struct carries the answers as callables, and the two source functions copy it
 * into a closure that asks again on each call. An absent answer passes on to a fallback: the
 * palette or the caller for dark and light, the stored preference for motion.
 */
#include "kit/AppearanceSettings.hpp"

#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

AppearanceSettings fixedAppearanceSettings(std::optional<ColorSchemePreference> scheme, std::optional<bool> animations) {
    return {[scheme] { return scheme; }, [animations] { return animations; }, [](double) { return true; }};
}

AppearanceSettings desktopAppearanceSettings() {
    if (isRunningUnderTestHost()) return fixedAppearanceSettings(std::nullopt, std::nullopt);
    return portalAppearanceSettings();
}

KitAppearance resolveAppearance(std::optional<ColorSchemePreference> scheme, double paletteWindowLightness) {
    if (scheme == ColorSchemePreference::dark) return KitAppearance::dark;
    if (scheme == ColorSchemePreference::light) return KitAppearance::light;
    // Both an absent scheme and noPreference arrive here. The comparison is strict, so a lightness
    // of exactly 0.5 gives light.
    return paletteWindowLightness < 0.5 ? KitAppearance::dark : KitAppearance::light;
}

bool resolveReduceMotion(std::optional<bool> animationsEnabled, bool preference) {
    if (animationsEnabled) return !*animationsEnabled;
    return preference;
}

std::function<std::optional<KitAppearance>()> appearanceSource(AppearanceSettings settings) {
    return [settings]() -> std::optional<KitAppearance> {
        // An empty callable counts as no answer, since calling an empty std::function throws.
        std::optional<ColorSchemePreference> scheme = settings.colorScheme ? settings.colorScheme() : std::nullopt;
        if (scheme == ColorSchemePreference::dark) return KitAppearance::dark;
        if (scheme == ColorSchemePreference::light) return KitAppearance::light;
        return std::nullopt;
    };
}

std::function<bool()> reduceMotionSource(AppearanceSettings settings, std::shared_ptr<UserDefaults> defaults) {
    return [settings, defaults] {
        std::optional<bool> animations = settings.animationsEnabled ? settings.animationsEnabled() : std::nullopt;
        // The preference is read on each call, even when the animations answer then overrides it;
        // without defaults it counts as false.
        return resolveReduceMotion(animations, defaults && defaults->boolForKey(reduceMotionPreferenceKey));
    };
}

std::optional<ColorSchemePreference> colorSchemeFromPortalValue(uint32_t value) {
    switch (value) {
        case 0: return ColorSchemePreference::noPreference;
        case 1: return ColorSchemePreference::dark;
        case 2: return ColorSchemePreference::light;
        default: return std::nullopt;
    }
}

}  // namespace tarnwick
