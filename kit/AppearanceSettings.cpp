#include "kit/AppearanceSettings.hpp"

namespace tarnwick {

AppearanceSettings fixedAppearanceSettings(std::optional<ColorSchemePreference> scheme, std::optional<bool> animations) {
    return {[scheme] { return scheme; }, [animations] { return animations; }};
}

KitAppearance resolveAppearance(std::optional<ColorSchemePreference> scheme, double paletteWindowLightness) {
    if (scheme == ColorSchemePreference::dark) return KitAppearance::dark;
    if (scheme == ColorSchemePreference::light) return KitAppearance::light;
    return paletteWindowLightness < 0.5 ? KitAppearance::dark : KitAppearance::light;
}

bool resolveReduceMotion(std::optional<bool> animationsEnabled, bool preference) {
    if (animationsEnabled) return !*animationsEnabled;
    return preference;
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
