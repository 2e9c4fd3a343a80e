/*
 * Walks text one UTF-8 character at a time, dropping control and direction scalars and replacing
 * broken bytes.
 */
#include "platform/OutsideText.hpp"

#include "platform/Bytes.hpp"

namespace tarnwick {

bool isDirectionControl(uint32_t scalar) {
    return scalar == 0x061C || scalar == 0x200E || scalar == 0x200F || (scalar >= 0x202A && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069);
}

bool isControlOrBidiMark(uint32_t scalar) {
    const bool control = scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
    const bool separator = scalar == 0x2028 || scalar == 0x2029;
    const bool surrogate = scalar >= 0xD800 && scalar <= 0xDFFF;
    return control || separator || surrogate || isDirectionControl(scalar);
}

std::string cleanOutsideText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        uint32_t scalar = 0;
        const std::size_t length = wellFormedUTF8At(text, i, scalar);
        if (length == 0) {
            // U+FFFD stands for one bad byte, and reading resumes at the next: "a\xFF\xFEb"
            // becomes "a", two U+FFFD, "b".
            out += "\xEF\xBF\xBD";
            i += 1;
            continue;
        }
        // A dropped character leaves no space behind: "a\nb" becomes "ab".
        if (!isControlOrBidiMark(scalar)) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::optional<std::string> cleanOutsideText(const std::optional<std::string>& text) {
    // No text stays distinct from text that is empty or cleans down to empty.
    if (!text) return std::nullopt;
    return cleanOutsideText(*text);
}

}  // namespace tarnwick
