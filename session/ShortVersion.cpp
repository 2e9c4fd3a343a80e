#include "session/ShortVersion.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace tarnwick {

namespace {

constexpr int32_t kMostCharacters = 16;

bool allowed(UChar32 c) {
    if (c == '.' || c == '+' || c == '-') return true;
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Grapheme clusters, counted only up to one past the limit.
int32_t perceivedCharacters(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return text.countChar32();
    breaks->setText(text);
    int32_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE && count <= kMostCharacters) ++count;
    return count;
}

}  // namespace

std::optional<std::string> validatedShortVersion(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text->data());
    const auto length = static_cast<int32_t>(text->size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !allowed(c)) return std::nullopt;  // invalid UTF-8 reads as a negative scalar
    }
    if (perceivedCharacters(icu::UnicodeString::fromUTF8(*text)) > kMostCharacters) return std::nullopt;
    return text;
}

}  // namespace tarnwick
