/*
 * Resolves named colours to RGBA for an optional appearance. Tokens and asset colours look up a
 * table row by enum value, theme colours map to a token first, and hexAppearanceColor takes its
 * values from the caller. A missing appearance is treated as light throughout. The tables have no
 * high-contrast columns, so those appearances use the dark or light side unless a theme colour or
 * the caller supplies a replacement.
 */
#include "kit/KitColor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace tarnwick {

namespace {

// One row per token, found by casting the token to an index. The rows must therefore stay in the
// enum's order: a row out of place gives a wrong colour and name without a compile error.
struct TokenValue {
    std::string_view name;
    uint32_t light;
    double lightAlpha;
    uint32_t dark;
    double darkAlpha;
};

// Declaration order; the last row (sidebarBorder) is computed, its values unused.
constexpr std::array<TokenValue, twColorTokenCount> tokenTable{{
    {"window", 0xF4F2EF, 1, 0x1E1D1B, 1},
    {"sidebar", 0xE9E5DF, 1, 0x262422, 1},
    {"group", 0xFFFFFF, 1, 0x2A2826, 1},
    {"tile", 0xE4DFD7, 1, 0x3A3734, 1},
    {"accent", 0x2B2622, 1, 0xE6E0D6, 1},
    {"text1", 0x1D1B19, 1, 0xF2EFEA, 1},
    {"text2", 0x6B665F, 1, 0xA8A39C, 1},
    {"text3", 0x9A948C, 1, 0x7E7972, 1},
    {"ok", 0x2E8B4A, 1, 0x5FD08F, 1},
    {"amber", 0xB26A00, 1, 0xF2B35B, 1},
    {"bad", 0xC2372F, 1, 0xFF7B72, 1},
    {"setupWindow", 0xFAF8F4, 1, 0x211C18, 1},
    {"separator", 0x000000, 0.09, 0xFFFFFF, 0.08},
    {"onAccent", 0xFFFFFF, 1, 0x1D1B19, 1},
    {"control", 0xFFFFFF, 1, 0x4A4744, 1},
    {"controlEdge", 0x000000, 0.18, 0x000000, 0.40},
    {"track", 0xDAD6D0, 1, 0x48453F, 1},
    {"selection", 0x000000, 0.07, 0xFFFFFF, 0.08},
    {"okFill", 0x34A853, 0.12, 0x5FD08F, 0.12},
    {"amberFill", 0xE6961E, 0.14, 0xF2B35B, 0.14},
    {"badFill", 0xC2372F, 0.10, 0xFF7B72, 0.12},
    {"dotOK", 0x34A853, 1, 0x34A853, 1},
    {"dotAmber", 0xE6961E, 1, 0xE6961E, 1},
    {"dotRed", 0xE5484D, 1, 0xE5484D, 1},
    {"halvaneTag", 0xA8336B, 1, 0xFFB3D3, 1},
    {"halvaneTagFill", 0xF06FA8, 0.14, 0xF06FA8, 0.20},
    {"tarn", 0xFF8A3D, 1, 0xFF8A3D, 1},
    {"setupWell", 0xF1EDE6, 1, 0x2A2420, 1},
    {"setupText1", 0x1C1712, 1, 0xF6EEE2, 1},
    {"setupText2", 0x6B6157, 1, 0xB5A999, 1},
    {"setupText3", 0x8E847A, 1, 0x8F8478, 1},
    {"setupSeparator", 0x3C2814, 0.10, 0xFFFFFF, 0.08},
    {"setupControl", 0xFFFFFF, 1, 0x3A3430, 1},
    {"setupTile", 0xEFE9E0, 1, 0x2E2823, 1},
    {"setupOnAccent", 0xFFFFFF, 1, 0x1C1712, 1},
    {"sidebarBorder", 0, 1, 0, 1},
}};

// Asset colours: the catalog's values, chosen to sit with the tokens they echo.
struct AssetValue {
    std::string_view name;
    uint32_t light;
    uint32_t dark;
};
// Indexed by TWAssetColor, and assetColorFromName casts a row's position back to the enum, so the
// order must match here too. The size is written out, so a further row needs the 8 raised as well.
constexpr std::array<AssetValue, 8> assetTable{{
    {"twGroup", 0xFFFFFF, 0x2A2826},
    {"twAccent", 0x2B2622, 0xE6E0D6},
    {"twOnAccent", 0xFFFFFF, 0x1D1B19},
    {"twText2", 0x6B665F, 0xA8A39C},
    {"twSwitchOff", 0xD6D1CA, 0x4A4744},
    {"twOK", 0x2E8B4A, 0x5FD08F},
    {"twAmber", 0xB26A00, 0xF2B35B},
    {"twBad", 0xC2372F, 0xFF7B72},
}};

bool darkSide(std::optional<KitAppearance> appearance) { return appearance && isDarkAppearance(*appearance); }

}  // namespace

bool isDarkAppearance(KitAppearance appearance) {
    return appearance == KitAppearance::dark || appearance == KitAppearance::highContrastDark;
}

bool isHighContrastAppearance(KitAppearance appearance) {
    return appearance == KitAppearance::highContrastLight || appearance == KitAppearance::highContrastDark;
}

KitRgba KitRgba::fromHex(uint32_t rgb, double alpha) {
    // Each channel is shifted down and masked to 8 bits, so bits above the lowest 24 are ignored:
    // 0xF4F2EF gives red 244 / 255, about 0.957.
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

uint32_t KitRgba::hex() const {
    auto byte = [](double c) {
        // NaN and infinities become 0 first, since lround has no specified result for them. The
        // clamp keeps each byte within 255, so it cannot spill into the neighbouring channel when
        // shifted.
        double clamped = std::isfinite(c) ? std::min(std::max(c, 0.0), 1.0) : 0.0;
        // Rounding, where truncation could fall one short, brings a channel made by fromHex back
        // to its byte; 0.5 gives 127.5 and so 128.
        return static_cast<uint32_t>(std::lround(clamped * 255.0));
    };
    // Alpha is dropped, so colours that differ only in alpha give the same number.
    return (byte(red) << 16) | (byte(green) << 8) | byte(blue);
}

KitRgba compositeOpaque(const KitRgba& over, const KitRgba& base) {
    // Weights each channel by the upper colour's alpha. The base counts as opaque whatever its own
    // alpha, so the result has alpha 1.
    auto mix = [&](double o, double b) { return o * over.alpha + b * (1 - over.alpha); };
    return {mix(over.red, base.red), mix(over.green, base.green), mix(over.blue, base.blue), 1};
}

namespace TWColor {

std::string name(TWColorToken token) {
    return "TWColor." + std::string(tokenTable[static_cast<size_t>(token)].name);
}

KitRgba resolve(TWColorToken token, std::optional<KitAppearance> appearance) {
    if (token == TWColorToken::sidebarBorder) {
        // Handled before the table lookup because this token's row holds no usable colour. In
        // light, the separator over the sidebar gives red 0 × 0.09 + 233 × 0.91 = 212, and the
        // whole colour comes to 0xD4D0CB. Neither inner call asks for sidebarBorder, so the
        // recursion ends after one step.
        return compositeOpaque(resolve(TWColorToken::separator, appearance), resolve(TWColorToken::sidebar, appearance));
    }
    const TokenValue& v = tokenTable[static_cast<size_t>(token)];
    return darkSide(appearance) ? KitRgba::fromHex(v.dark, v.darkAlpha) : KitRgba::fromHex(v.light, v.lightAlpha);
}

}  // namespace TWColor

std::string assetName(TWAssetColor color) { return std::string(assetTable[static_cast<size_t>(color)].name); }

std::optional<TWAssetColor> assetColorFromName(std::string_view name) {
    for (size_t i = 0; i < assetTable.size(); ++i) {
        if (assetTable[i].name == name) return static_cast<TWAssetColor>(i);
    }
    return std::nullopt;
}

KitRgba resolve(TWAssetColor color, std::optional<KitAppearance> appearance) {
    const AssetValue& v = assetTable[static_cast<size_t>(color)];
    return KitRgba::fromHex(darkSide(appearance) ? v.dark : v.light);
}

KitRgba resolve(TarnThemeColor color, std::optional<KitAppearance> appearance) {
    struct Row {
        TWColorToken token;
        // Set only where high contrast replaces the token; when empty, the token's own colour
        // stays.
        std::optional<uint32_t> highContrastLight;
        std::optional<uint32_t> highContrastDark;
    };
    auto row = [&]() -> Row {
        switch (color) {
            case TarnThemeColor::tile: return {TWColorToken::tile, {}, {}};
            case TarnThemeColor::group: return {TWColorToken::group, {}, {}};
            case TarnThemeColor::control: return {TWColorToken::control, {}, {}};
            case TarnThemeColor::separator: return {TWColorToken::separator, 0xB9A88C, 0x756451};
            case TarnThemeColor::controlEdge: return {TWColorToken::controlEdge, 0xA0907A, 0x89745C};
            case TarnThemeColor::text1: return {TWColorToken::text1, {}, {}};
            case TarnThemeColor::text2: return {TWColorToken::text2, {}, {}};
            case TarnThemeColor::text3: return {TWColorToken::text3, 0x5B5247, 0xC9BCA9};
            // Starts from the same token as text3 but has no replacements, so the two differ only
            // in high contrast.
            case TarnThemeColor::faint: return {TWColorToken::text3, {}, {}};
            case TarnThemeColor::accent: return {TWColorToken::accent, {}, {}};
            case TarnThemeColor::onAccent: return {TWColorToken::onAccent, {}, {}};
            case TarnThemeColor::selection: return {TWColorToken::selection, {}, {}};
            case TarnThemeColor::ok: return {TWColorToken::ok, {}, {}};
            case TarnThemeColor::amber: return {TWColorToken::amber, {}, {}};
            // Has no token of its own: the row returned after the switch is a filler, and the
            // glassTile check returns before it is used.
            case TarnThemeColor::glassTile: break;
        }
        return {TWColorToken::text1, {}, {}};
    }();
    if (color == TarnThemeColor::glassTile) {
        // The primary text colour of the appearance at 8 %.
        return KitRgba::fromHex(darkSide(appearance) ? 0xFFFFFF : 0x000000, 0.08);
    }
    if (appearance && isHighContrastAppearance(*appearance)) {
        auto replacement = isDarkAppearance(*appearance) ? row.highContrastDark : row.highContrastLight;
        if (replacement) return KitRgba::fromHex(*replacement);
    }
    return TWColor::resolve(row.token, appearance);
}

KitRgba hexAppearanceColor(std::optional<KitAppearance> appearance, const HexAppearanceColor& color) {
    // Returning here for a missing appearance is what allows the dereference in the switch.
    if (!appearance || *appearance == KitAppearance::light) return KitRgba::fromHex(color.light, color.lightAlpha);
    switch (*appearance) {
        case KitAppearance::dark: return KitRgba::fromHex(color.dark, color.darkAlpha);
        case KitAppearance::highContrastDark:
            // Without a high-contrast value the plain dark one is used, and the dark alpha applies
            // in both cases.
            return KitRgba::fromHex(color.highContrastDark.value_or(color.dark), color.darkAlpha);
        case KitAppearance::highContrastLight:
            return KitRgba::fromHex(color.highContrastLight.value_or(color.light), color.lightAlpha);
        case KitAppearance::light: break;
    }
    return KitRgba::fromHex(color.light, color.lightAlpha);
}

}  // namespace tarnwick
