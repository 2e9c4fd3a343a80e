/*
 * Checks which texts validatedShortVersion lets through. A table pairs optional texts with a
 * verdict, and a second test pins that length is counted in characters, not bytes. An accepted
 * text comes back unchanged and a refused one as nullopt, so the one return value carries both
 * outcomes.
 */
#include "session/ShortVersion.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(ShortVersionTest, AcceptsShortVersionsOfLettersMarksNumbersAndThreeSigns) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool accepted;
    };
    // The limit lies between the 16 letters that pass and the 17 that fail. The accent row has 17
    // code points and still passes, since a letter and its combining mark count as one.
    const Case cases[] = {
        {"dotted digits", "2.1.0", true},
        {"pre-release with build", "1.0.0-beta+7", true},
        {"16 letters", "abcdefghijklmnop", true},
        {"a Greek letter", "2.1-\xCE\xB2", true},                     // 2.1-β
        {"Devanagari digits", "\xE0\xA5\xA8.\xE0\xA5\xA7", true},     // २.१
        {"e with a combining accent counts once", "abcdefghijklmnoe\xCC\x81", true},
        {"none", std::nullopt, false},
        {"empty", "", false},
        {"a space", "1 0", false},
        {"an underscore", "a_b", false},
        {"17 characters", "abcdefghijklmnopq", false},
        {"17 Greek letters (34 bytes)", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7\xCE\xB8\xCE\xB9\xCE\xBA"
                                        "\xCE\xBB\xCE\xBC\xCE\xBD\xCE\xBE\xCE\xBF\xCF\x80\xCF\x81", false},
        {"a slash", "1/2", false},
        {"a lone continuation byte", "1.\x80", false},
        {"a cut-off sequence", "2.\xCE", false},
        {"an overlong dot", "1\xC0\xAE" "0", false},
        {"a control character", "1.0\n", false},
    };
    for (const auto& c : cases) {
        const auto result = validatedShortVersion(c.text);
        if (c.accepted) EXPECT_EQ(result, c.text) << c.name;
        else EXPECT_EQ(result, std::nullopt) << c.name;
    }
}

TEST(ShortVersionTest, EightGreekLettersPassWhereCountingBytesWouldRefuseThem) {
    // The dot after \xB8 also ends that hex escape; a digit there would be read as part of it.
    const std::string eight = "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7\xCE\xB8.1.2.3.4";  // 16 characters in 24 bytes
    EXPECT_EQ(validatedShortVersion(eight), eight);
}

}  // namespace
}  // namespace tarnwick
