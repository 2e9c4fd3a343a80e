#pragma once
// The kit's measuring rules without a toolkit: flow lines, key-sentence tokens,
// balanced line breaks over any line-breaking engine, text style mapping, and
// the meter, pill and glyph geometry that the widgets draw.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/KitTokens.hpp"

namespace tarnwick {

struct KitSize {
    double width = 0;
    double height = 0;
    bool operator==(const KitSize&) const = default;
};

// Wraps items into lines, left to right; an item wider than the width gets a line of its own.
struct FlowLayout {
    double spacing = 0;
    double lineSpacing = 0;

    struct Line {
        std::vector<size_t> indices;
        double width = 0;
        double height = 0;
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines(const std::vector<KitSize>& items, double maxWidth) const;
    // The size for a proposed width (absent: unbounded).
    KitSize size(const std::vector<KitSize>& items, std::optional<double> proposedWidth) const;
    // Top-left corner of each item placed in a box of `width` at (0, 0).
    std::vector<std::pair<double, double>> place(const std::vector<KitSize>& items, double width) const;
};

// A key sentence: words, and pieces that hold the "%{keys}" placeholder.
struct KeysToken {
    struct Word {
        std::string text;
        bool operator==(const Word&) const = default;
    };
    struct Keys {
        std::string before;
        std::string after;
        bool operator==(const Keys&) const = default;
    };
    std::variant<Word, Keys> value;
    bool operator==(const KeysToken&) const = default;
};
std::vector<KeysToken> keysSentenceTokens(std::string_view text);
std::string keysSentenceLabel(std::string_view text, const std::vector<std::string>& keys);

// Breaks a paragraph into lines of even length. `lineStarts` lays the text out
// at a width and answers the index (in the text's UTF-16 units) each line starts at.
using LineStarts = std::function<std::vector<size_t>(double width)>;
std::u16string balancedLineBreaks(const std::u16string& text, double width, const LineStarts& lineStarts);

// A text style: size, numeric weight, width, tracking, line height, digits.
struct TarnTextStyle {
    double size = 13;
    double weight = 400;
    double width = 100;
    double trackingEm = 0;
    std::optional<double> lineHeight;
    bool monospacedDigits = false;
    bool operator==(const TarnTextStyle&) const = default;

    KitFonts::Weight fontWeight() const;
    double tracking() const { return trackingEm * size; }
    // max(0, lineHeight − 1.19 × size), 0 without a line height.
    double lineSpacing() const;
};

// The meter: a 120 × 5 bar in a 120 × 9 frame with a 1.5-point marker.
namespace MeterGeometry {
inline constexpr double width = 120;
inline constexpr double barHeight = 5;
inline constexpr double height = 9;
inline constexpr double markerWidth = 1.5;
double fillWidth(double fill);
double markerX(double marker);
}  // namespace MeterGeometry

// "✓ " and the text when `check`, else the text.
std::string statusPillText(std::string_view text, bool check);

// The kit's icon names.
enum class TWGlyph {
    add, brightness, cable, calibrate, camera, care, check, code, display, drive, edges, extend, folder, info, key,
    keyboard, lock, mac, mirror, mouse, night, pair, photo, power, reconnect, relight, settings, shield, sliders2,
    sound, wick, tone, trackpad, warning,
};
inline constexpr size_t twGlyphCount = 34;
std::string rawValue(TWGlyph glyph);
std::optional<TWGlyph> twGlyphFromString(std::string_view raw);
// "glyph-" and the raw value.
std::string imageName(TWGlyph glyph);

enum class TarnGlyph {
    display, mac, relight, cable, brightness, night, tone, sound, mirror, extend, care, calibrate, edges, check,
    warning, info, reconnect, keyboard, settings, power, shield, add, pair, code, lock, photo, thunderbolt2,
    thunderbolt3, usbA, camera, drive, trackpad, mouse, key, wick, folder, fineTune,
};
inline constexpr size_t tarnGlyphCount = 37;
std::string rawValue(TarnGlyph glyph);
std::optional<TarnGlyph> tarnGlyphFromString(std::string_view raw);
// The kit glyph that draws it (fineTune draws sliders2); none for the three drawn ports.
std::optional<TWGlyph> kitGlyph(TarnGlyph glyph);

struct IconSource {
    std::variant<TarnGlyph, TWGlyph> value;
    bool operator==(const IconSource&) const = default;
};

// The drawn port glyphs on a 24 × 24 grid, y downwards.
struct GlyphPath {
    std::vector<std::pair<double, double>> polygon;  // closed
    std::vector<std::pair<double, double>> line;     // open
    struct Rounded {
        double x, y, width, height, radius;
    };
    std::optional<Rounded> rounded;
    bool empty() const { return polygon.empty() && line.empty() && !rounded; }
};
GlyphPath unfiledGlyphPath(TarnGlyph glyph, bool fill);
// Scale and offset that centre the 24-unit grid in a rectangle.
struct GridPlacement {
    double scale = 1;
    double dx = 0;
    double dy = 0;
};
GridPlacement unfiledGlyphPlacement(double x, double y, double width, double height);
double unfiledGlyphLineWidth(double size);

}  // namespace tarnwick
