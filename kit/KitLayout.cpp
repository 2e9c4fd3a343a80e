/*
 * Works out sizes, positions and text pieces as plain values, leaving the drawing to the caller.
 * The flow layout wraps items greedily in one routine that both measuring and placing go through,
 * so the two agree when given the same width. Key sentences are split into tokens or flattened
 * into a label, and balanced line breaks come from probing a caller-supplied layout function at
 * different widths. The glyph names link two enums through position-matched tables. Nothing here
 * keeps state between calls.
 */
#include "kit/KitLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

// Greedy wrap: an item joins the current line unless the gap and its width would pass maxWidth.
// With spacing 8, widths 50, 50, 50 and maxWidth 110, the first two make 108 and stay together;
// the third would make 166 and starts a new line. The emptiness test keeps an over-wide item from
// leaving a blank line before it.
std::vector<FlowLayout::Line> FlowLayout::lines(const std::vector<KitSize>& items, double maxWidth) const {
    std::vector<Line> out(1);
    for (size_t i = 0; i < items.size(); ++i) {
        const KitSize& item = items[i];
        if (!out.back().indices.empty() && maxWidth < out.back().width + spacing + item.width) out.emplace_back();
        Line& line = out.back();
        line.width += item.width + (line.indices.empty() ? 0 : spacing);
        line.height = std::max(line.height, item.height);
        line.indices.push_back(i);
    }
    // Only the initial line can still be empty, and only when there are no items, so empty input
    // gives no lines at all.
    std::erase_if(out, [](const Line& l) { return l.indices.empty(); });
    return out;
}

KitSize FlowLayout::size(const std::vector<KitSize>& items, std::optional<double> proposedWidth) const {
    auto built = lines(items, proposedWidth.value_or(std::numeric_limits<double>::infinity()));
    KitSize s;
    for (const Line& l : built) {
        s.height += l.height;
        s.width = std::max(s.width, l.width);
    }
    // The guard matters because size() is unsigned: 0 − 1 would wrap to a huge count of gaps.
    if (!built.empty()) s.height += lineSpacing * static_cast<double>(built.size() - 1);
    // A proposed width is reported as it stands, even if the lines are narrower or one item
    // overflows it.
    if (proposedWidth) s.width = *proposedWidth;
    return s;
}

std::vector<std::pair<double, double>> FlowLayout::place(const std::vector<KitSize>& items, double width) const {
    std::vector<std::pair<double, double>> out(items.size());
    double y = 0;
    for (const Line& line : lines(items, width)) {
        double x = 0;
        for (size_t i : line.indices) {
            // Centres each item vertically in its line: a 12-high item in a 20-high line sits 4
            // below the line's top.
            out[i] = {x, y + (line.height - items[i].height) / 2};
            x += items[i].width + spacing;
        }
        y += line.height + lineSpacing;
    }
    return out;
}

// Splits on spaces and drops the empty pieces that repeated spaces leave. "Press %{keys}, then"
// gives the word "Press", a Keys token with nothing before and "," after, and the word "then".
// Only the first placeholder in a piece is recognised; a second one stays as text in `after`.
std::vector<KeysToken> keysSentenceTokens(std::string_view text) {
    static constexpr std::string_view placeholder = "%{keys}";
    std::vector<KeysToken> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(pos, end - pos);
        if (!piece.empty()) {
            size_t at = piece.find(placeholder);
            if (at == std::string_view::npos) out.push_back({KeysToken::Word{std::string(piece)}});
            else
                out.push_back({KeysToken::Keys{std::string(piece.substr(0, at)),
                                               std::string(piece.substr(at + placeholder.size()))}});
        }
        pos = end + 1;
    }
    return out;
}

// Replaces every placeholder with the keys joined by single spaces. The search runs over the
// source text, not the output, so a key that itself contains the placeholder is not expanded
// again.
std::string keysSentenceLabel(std::string_view text, const std::vector<std::string>& keys) {
    std::string joined;
    for (size_t i = 0; i < keys.size(); ++i) joined += (i ? " " : "") + keys[i];
    std::string out;
    static constexpr std::string_view placeholder = "%{keys}";
    size_t pos = 0;
    for (size_t at; (at = text.find(placeholder, pos)) != std::string_view::npos; pos = at + placeholder.size()) {
        out += text.substr(pos, at - pos);
        out += joined;
    }
    out += text.substr(pos);
    return out;
}

// Bisects for the narrowest width, to within 0.25, that needs no more lines than the full width
// does. That evens out the lines, because a short last line fills up as the others shrink. It
// relies on the line count not rising as the width grows. Text of fewer than two lines comes back
// unchanged.
std::u16string balancedLineBreaks(const std::u16string& text, double width, const LineStarts& lineStarts) {
    size_t n = lineStarts(width).size();
    if (n < 2) return text;
    double lo = 1, hi = width;
    if (!(width - 1 <= 0.25)) {
        while (hi - lo > 0.25) {
            double mid = (lo + hi) * 0.5;
            if (lineStarts(mid).size() <= n) hi = mid;
            else lo = mid;
        }
    }
    // `hi` is used rather than `lo` because it is the full width or a width already found to fit
    // in n lines.
    std::vector<size_t> breaks = lineStarts(hi);
    std::u16string out = text;
    // Goes from the last break to the first so that an insertion does not shift the indices still
    // to be handled. It stops before index 0, the start of the first line, which needs no break.
    for (size_t i = breaks.size(); i-- > 1;) {
        size_t p = breaks[i];
        if (p > out.size()) continue;
        // A space before the break becomes the newline, keeping the length; otherwise, as in text
        // without spaces, a newline is inserted.
        if (p > 0 && out[p - 1] == u' ') out[p - 1] = u'\n';
        else out.insert(out.begin() + static_cast<std::ptrdiff_t>(p), u'\n');
    }
    return out;
}

// Each limit belongs to the heavier side: 449 is regular, 450 medium, 550 semibold and 670 bold.
KitFonts::Weight TarnTextStyle::fontWeight() const {
    if (weight < 450) return KitFonts::Weight::regular;
    if (weight < 550) return KitFonts::Weight::medium;
    if (weight < 670) return KitFonts::Weight::semibold;
    return KitFonts::Weight::bold;
}

double TarnTextStyle::lineSpacing() const {
    if (!lineHeight) return 0;
    // Size 13 with line height 20 gives 20 − 15.47 = 4.53; a line height below 1.19 × size gives
    // 0, never a negative gap.
    return std::max(0.0, *lineHeight - 1.19 * size);
}

namespace MeterGeometry {
double fillWidth(double fill) {
    if (!(fill < 1)) return width;  // 1 or more, or not a number
    return std::max(fill, 0.0) * width;
}
// Returns the marker's left edge, so its centre lies on the value: 0.5 gives 59.25. At 0 and 1
// half the marker sticks out of the bar, at −0.75 and 119.25.
double markerX(double marker) {
    if (!(marker < 1)) return width - markerWidth / 2;
    return std::max(marker, 0.0) * width - markerWidth / 2;
}
}  // namespace MeterGeometry

std::string statusPillText(std::string_view text, bool check) {
    return check ? "\u2713 " + std::string(text) : std::string(text);
}

namespace {
// The order must match the enum's, since names are looked up by enumerator value and positions are
// cast back. The array length is fixed, so a forgotten name would still compile and leave an empty
// entry at the end.
constexpr std::array<std::string_view, twGlyphCount> twGlyphNames{
    "add", "brightness", "cable", "calibrate", "camera", "care", "check", "code", "display", "drive", "edges", "extend",
    "folder", "info", "key", "keyboard", "lock", "mac", "mirror", "mouse", "night", "pair", "photo", "power",
    "reconnect", "relight", "settings", "shield", "sliders2", "sound", "wick", "tone", "trackpad", "warning"};
constexpr std::array<std::string_view, tarnGlyphCount> tarnGlyphNames{
    "display", "mac", "relight", "cable", "brightness", "night", "tone", "sound", "mirror", "extend",
    "care", "calibrate", "edges", "check", "warning", "info", "reconnect", "keyboard", "settings", "power",
    "shield", "add", "pair", "code", "lock", "photo", "thunderbolt2", "thunderbolt3", "usbA", "camera",
    "drive", "trackpad", "mouse", "key", "wick", "folder", "fine-tune"};
}  // namespace

std::string rawValue(TWGlyph glyph) { return std::string(twGlyphNames[static_cast<size_t>(glyph)]); }

std::optional<TWGlyph> twGlyphFromString(std::string_view raw) {
    for (size_t i = 0; i < twGlyphNames.size(); ++i) {
        if (twGlyphNames[i] == raw) return static_cast<TWGlyph>(i);
    }
    return std::nullopt;
}

std::string imageName(TWGlyph glyph) { return "glyph-" + rawValue(glyph); }

std::string rawValue(TarnGlyph glyph) { return std::string(tarnGlyphNames[static_cast<size_t>(glyph)]); }

std::optional<TarnGlyph> tarnGlyphFromString(std::string_view raw) {
    for (size_t i = 0; i < tarnGlyphNames.size(); ++i) {
        if (tarnGlyphNames[i] == raw) return static_cast<TarnGlyph>(i);
    }
    return std::nullopt;
}

// Matches by name because the enums are ordered differently: `display` is 0 in one and 8 in the
// other. fineTune is handled first, as its raw value "fine-tune" is not a TWGlyph name.
std::optional<TWGlyph> kitGlyph(TarnGlyph glyph) {
    if (glyph == TarnGlyph::fineTune) return TWGlyph::sliders2;
    return twGlyphFromString(rawValue(glyph));
}

// The outline and the filled part are asked for separately. Only usbA has a filled part; the two
// thunderbolt glyphs give an empty path for `fill`, and other glyphs give one either way.
GlyphPath unfiledGlyphPath(TarnGlyph glyph, bool fill) {
    GlyphPath p;
    switch (glyph) {
        case TarnGlyph::thunderbolt2:
            if (!fill) {
                p.polygon = {{4.5, 8.5}, {19.5, 8.5}, {19.5, 13.1}, {16.9, 16.5}, {7.1, 16.5}, {4.5, 13.1}};
                p.line = {{8, 11.3}, {16, 11.3}};
            }
            break;
        case TarnGlyph::thunderbolt3:
            if (!fill) p.rounded = GlyphPath::Rounded{3.5, 6, 17, 12, 2};
            break;
        case TarnGlyph::usbA:
            p.rounded = fill ? GlyphPath::Rounded{6.5, 10.6, 11, 2.6, 0.4} : GlyphPath::Rounded{3.5, 8, 17, 8.5, 1};
            break;
        default: break;
    }
    return p;
}

// The shorter side sets the scale and 12 is the grid's centre. A 48 × 24 rectangle at (0, 0) gives
// scale 1, dx 12 and dy 0.
GridPlacement unfiledGlyphPlacement(double x, double y, double width, double height) {
    double s = std::min(width, height) / 24;
    return {s, x + width / 2 - 12 * s, y + height / 2 - 12 * s};
}

// A 1.5-unit stroke scaled with the glyph, held at 1 for sizes of 16 and below.
double unfiledGlyphLineWidth(double size) { return std::max(1.0, 1.5 * size / 24); }

}  // namespace tarnwick
