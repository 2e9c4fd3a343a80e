/*
 * Detects right-to-left letters by walking the UTF-8 text scalar by scalar, and wraps a text that
 * has one in isolates.
 */
#include "DisplayShared/ShownText.hpp"

#include <unicode/uchar.h>

#include "platform/Bytes.hpp"

namespace tarnwick {

bool holdsRightToLeftLetters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        uint32_t scalar = 0;
        const std::size_t length = wellFormedUTF8At(text, i, scalar);
        if (length == 0) {
            // Malformed bytes are stepped over singly, so letters after them are still found.
            ++i;
            continue;
        }
        // Hebrew begins at U+0590; lower scalars skip the ICU lookup.
        if (scalar >= 0x0590) {
            const UCharDirection direction = u_charDirection(static_cast<UChar32>(scalar));
            if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return true;
        }
        i += length;
    }
    return false;
}

std::string isolatedForShowing(std::string_view text) {
    if (!holdsRightToLeftLetters(text)) return std::string(text);
    return "\u2068" + std::string(text) + "\u2069";
}

}  // namespace tarnwick
