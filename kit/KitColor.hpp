#pragma once
// The kit's colours as plain values: every named token with its light and dark
// value, the eight asset colours, the theme colours with their high-contrast
// replacements, and the composite sidebar border. No toolkit types here: the
// widgets turn a KitRgba into their own colour when they paint.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// The appearance a colour is drawn in. High-contrast appearances resolve the
// plain tokens as their light or dark side.
enum class KitAppearance { light, dark, highContrastLight, highContrastDark };

bool isDarkAppearance(KitAppearance appearance);
bool isHighContrastAppearance(KitAppearance appearance);

// An sRGB colour with components in 0...1.
struct KitRgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const KitRgba&) const = default;

    // Components = byte / 255.
    static KitRgba fromHex(uint32_t rgb, double alpha = 1);
    // The colour as 0xRRGGBB, each channel rounded to the nearest byte.
    uint32_t hex() const;
};

// The named tokens, in declaration order. `sidebarBorder` is the composite one.
enum class TWColorToken {
    window, sidebar, group, tile, accent, text1, text2, text3, ok, amber, bad, setupWindow,
    separator, onAccent, control, controlEdge, track, selection, okFill, amberFill, badFill,
    dotOK, dotAmber, dotRed, halvaneTag, halvaneTagFill, tarn, setupWell, setupText1, setupText2,
    setupText3, setupSeparator, setupControl, setupTile, setupOnAccent, sidebarBorder,
};
inline constexpr int twColorTokenCount = 36;

namespace TWColor {
// "TWColor." followed by the token name.
std::string name(TWColorToken token);
// The token in an appearance: the dark value for a dark appearance, the light
// value otherwise (also when there is no appearance).
KitRgba resolve(TWColorToken token, std::optional<KitAppearance> appearance);
}  // namespace TWColor

// The eight asset colours the switch, the chrome and the status pills use.
enum class TWAssetColor { twGroup, twAccent, twOnAccent, twText2, twSwitchOff, twOK, twAmber, twBad };
std::string assetName(TWAssetColor color);
std::optional<TWAssetColor> assetColorFromName(std::string_view name);
KitRgba resolve(TWAssetColor color, std::optional<KitAppearance> appearance);

// The theme colours: most resolve to a token; a few carry their own
// high-contrast values.
enum class TarnThemeColor {
    tile, group, control, separator, controlEdge, text1, text2, text3, faint, accent, onAccent,
    selection, ok, amber, glassTile,
};
KitRgba resolve(TarnThemeColor color, std::optional<KitAppearance> appearance);

// A colour given as hexadecimal values per appearance (the window chrome's
// colours are built this way).
struct HexAppearanceColor {
    uint32_t dark = 0;
    std::optional<uint32_t> highContrastDark;
    std::optional<uint32_t> highContrastLight;
    uint32_t light = 0;
    double darkAlpha = 1;
    double lightAlpha = 1;
};
KitRgba hexAppearanceColor(std::optional<KitAppearance> appearance, const HexAppearanceColor& color);

// `over` composited on `base`, opaque: channel = O × O.alpha + B × (1 − O.alpha).
KitRgba compositeOpaque(const KitRgba& over, const KitRgba& base);

}  // namespace tarnwick
