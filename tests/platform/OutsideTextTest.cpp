// Outside text made one line of plain text: every control character, line
// break and direction control goes, broken UTF-8 becomes U+FFFD, and what
// makes a name a name (accents as combining marks, emoji with their joiners,
// right-to-left letters) stays byte for byte, however long the name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/OutsideText.hpp"

using namespace tarnwick;

namespace {

struct Row {
    const char* what;
    std::string in, out;
};

TEST(OutsideText, DropsWhatWouldBreakTheLineOrTurnItsWordsAround) {
    const std::vector<Row> rows = {
        {"plain", "Den", "Den"},
        {"a line break forging a status line", "Den\nConnected \u00B7 all good", "DenConnected \u00B7 all good"},
        {"carriage return, tab, vertical tab, form feed", "a\r\nb\tc\vd\fe", "abcde"},
        {"NUL and the other C0 controls", std::string("a\0b\x01\x1f" "c", 6), "abc"},
        {"a terminal escape loses its ESC", "\x1b[31mRed\x1b[0m", "[31mRed[0m"},
        {"DEL", "a\x7f" "b", "ab"},
        {"C1 controls: next line, CSI", "a\u0085b\u009b" "c", "abc"},
        {"line and paragraph separators", "line\u2028next\u2029end", "linenextend"},
        {"Arabic letter mark", "a\u061Cb", "ab"},
        {"left-to-right and right-to-left marks", "a\u200Eb\u200Fc", "abc"},
        {"embeddings, pop and overrides", "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", "abcde"},
        {"isolates and their pop", "\u2066a\u2067b\u2068c\u2069d", "abcd"},
        {"an override reversing the app's words", "Den\u202E (display 447)", "Den (display 447)"},
        {"only controls", "\n\u202E\t", ""},
        // What stays.
        {"a precomposed accent", "Caf\u00E9", "Caf\u00E9"},
        {"combining marks", "Cafe\u0301 Zoe\u0308 \u1EA0\u0323", "Cafe\u0301 Zoe\u0308 \u1EA0\u0323"},
        {"emoji with joiners, a skin tone and a variation selector",
         "\U0001F469\u200D\U0001F4BB \U0001F44B\U0001F3FD \u2764\uFE0F", "\U0001F469\u200D\U0001F4BB \U0001F44B\U0001F3FD \u2764\uFE0F"},
        {"a flag of regional indicators", "\U0001F1EE\U0001F1F9", "\U0001F1EE\U0001F1F9"},
        {"a zero-width non-joiner in Persian", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"Hebrew and Arabic letters", "\u05D3\u05E0\u05D9 \u0639\u0645\u0631", "\u05D3\u05E0\u05D9 \u0639\u0645\u0631"},
        {"CJK", "\u6771\u4EAC\u306EiMac", "\u6771\u4EAC\u306EiMac"},
        {"no-break space and a replacement character given", "a\u00A0b\uFFFD", "a\u00A0b\uFFFD"},
        // Broken UTF-8: one U+FFFD a byte that starts no well-formed character.
        {"a lone continuation byte", "a\x80" "b", "a\uFFFDb"},
        {"a truncated sequence", "a\xE2\x80", "a\uFFFD\uFFFD"},
        {"an overlong slash", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a broken byte before a line break", "Den\xFF\n", "Den\uFFFD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string clean = cleanOutsideText(row.in);
        EXPECT_EQ(clean, row.out);
        EXPECT_TRUE(isValidUTF8(clean));
        EXPECT_EQ(cleanOutsideText(clean), clean) << "cleaning twice changes it";
    }
    EXPECT_EQ(cleanOutsideText(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(cleanOutsideText(std::optional<std::string>("Den\u202E")), std::optional<std::string>("Den"));
}

// A name of a megabyte: all of it kept but the marks, no character cut, in
// one pass (a quadratic walk would take minutes here).
TEST(OutsideText, AVeryLongNameIsCleanedWholeAndQuickly) {
    const std::string piece = "\u0639\u0645\u0631 Den\u202E\n\U0001F469\u200D\U0001F4BB ";
    const std::string kept = "\u0639\u0645\u0631 Den\U0001F469\u200D\U0001F4BB ";
    std::string name, expected;
    while (name.size() < (size_t(1) << 20)) {
        name += piece;
        expected += kept;
    }
    EXPECT_EQ(cleanOutsideText(name), expected);
    // A name cut inside a character ends with the replacement, never half a character.
    const std::string cut = name.substr(0, name.size() - 2);
    const std::string clean = cleanOutsideText(cut);
    EXPECT_TRUE(isValidUTF8(clean));
    EXPECT_EQ(clean.substr(clean.size() - 12), "\u200D\uFFFD\uFFFD\uFFFD");
}

}  // namespace
