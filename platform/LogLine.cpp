#include "platform/LogLine.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace tarnwick {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (2 to 4), or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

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
    const std::size_t length = c >= 0x80 ? utf8SequenceLength(text, at) : 0;
    if (length == 0) {
        out += fmt::format("\\x{:02x}", c);
        return 1;
    }
    const auto next = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    if (c == 0xC2 && next(1) < 0xA0) {
        out += fmt::format("\\u{:04x}", next(1));  // C1 control characters, as C0 ones
    } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
        out += next(2) == 0xA8 ? "\\u2028" : "\\u2029";  // line and paragraph separators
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
