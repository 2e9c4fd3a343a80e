#include "platform/LogLine.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "platform/Bytes.hpp"
#include "platform/OutsideText.hpp"

namespace tarnwick {

namespace {

// Appends the escaped form of the character at `at`; returns the bytes it took.
std::size_t appendEscaped(std::string& out, std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
        out.push_back(static_cast<char>(c));
        return 1;
    }
    switch (c) {
        case '\n': out += "\\n"; return 1;
        case '\r': out += "\\r"; return 1;
        case '\t': out += "\\t"; return 1;
        default: break;
    }
    uint32_t scalar = 0;
    const std::size_t length = c >= 0x80 ? wellFormedUTF8At(text, at, scalar) : 0;
    if (length == 0) {
        out += fmt::format("\\x{:02x}", c);
        return 1;
    }
    if (scalar == 0x2068 || scalar == 0x2069) {
        // The isolates that keep a shown name from reordering the words
        // around it: the log is plain text, read in one direction.
    } else if (scalar < 0xA0 || scalar == 0x2028 || scalar == 0x2029 || isDirectionControl(scalar)) {
        // C1 control characters as C0 ones; the line and paragraph
        // separators and the other direction controls are shown, not obeyed.
        out += fmt::format("\\u{:04x}", scalar);
    } else {
        out.append(text.substr(at, length));
    }
    return length;
}

// Whether the text is already one plain line (the common case: no copy work).
bool needsNoEscape(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x7F;
    });
}

}  // namespace

std::string oneLogLine(std::string_view text) {
    if (needsNoEscape(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) i += appendEscaped(out, text, i);
    return out;
}

std::string oneLogLine(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 8);
    std::size_t i = 0;
    while (i < text.size() && out.size() < limit) i += appendEscaped(out, text, i);
    if (i < text.size()) out += "\u2026";
    return out;
}

}  // namespace tarnwick
