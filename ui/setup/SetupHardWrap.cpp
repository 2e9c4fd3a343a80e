/*
 * Breaks text greedily into lines by swapping spaces for line feeds, using the widths the caller's
 * measuring function reports. The text is first decoded into code points to look for CJK, and one
 * such character leaves the whole text untouched. Otherwise each paragraph between existing line
 * feeds is wrapped by itself.
 */
#include "ui/setup/SetupHardWrap.hpp"

#include <cstdint>
#include <vector>

namespace tarnwick {
namespace {

// The scalars of a UTF-8 text; an invalid byte stands for itself.
std::vector<uint32_t> scalars(std::string_view text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        if (length == 1 || i + length > text.size()) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        uint32_t value = lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        out.push_back(value);
        i += length;
    }
    return out;
}

}  // namespace

bool containsCJK(std::string_view utf8) {
    for (uint32_t c : scalars(utf8)) {
        if ((c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0x20000 && c <= 0x2FA1F))
            return true;
    }
    return false;
}

std::string hardWrappedMeasured(const std::string& text, const MeasureText& measure, double maxWidth) {
    if (containsCJK(text) || !measure) return text;
    std::string out = text;
    bool broke = false;
    size_t paragraph = 0;
    while (paragraph <= text.size()) {
        size_t end = text.find('\n', paragraph);
        if (end == std::string::npos) end = text.size();
        // Words are separated by single spaces; a line starts at its first word.
        size_t lineStart = paragraph;
        size_t space = text.find(' ', paragraph);
        while (space != std::string::npos && space < end) {
            size_t wordEnd = text.find(' ', space + 1);
            if (wordEnd == std::string::npos || wordEnd > end) wordEnd = end;
            // At one point per character and a maxWidth of 5, "aa bb" (5) fits but "aa bb cc" (8)
            // does not, so the space at offset 5 becomes the break. A single word wider than
            // maxWidth stays whole.
            if (measure(text.substr(lineStart, wordEnd - lineStart)) > maxWidth) {
                // One byte replaces one byte, so offsets found in text stay valid in out.
                out[space] = '\n';
                broke = true;
                lineStart = space + 1;
            }
            space = wordEnd < end ? wordEnd : std::string::npos;
        }
        paragraph = end + 1;
    }
    return broke ? out : text;
}

}  // namespace tarnwick
