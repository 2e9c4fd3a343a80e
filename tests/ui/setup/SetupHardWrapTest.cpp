#include "ui/setup/SetupHardWrap.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Ten points a byte: easy widths to reason about.
double tenPerByte(const std::string& text) { return 10.0 * static_cast<double>(text.size()); }

TEST(SetupHardWrapTest, BreaksBeforeTheWordThatOverflowsAndKeepsWhatFits) {
    struct Case {
        std::string text;
        double width;
        std::string wrapped;
    };
    const Case cases[] = {
        {"one", 10, "one"},                                   // a lone word wider than the line stays
        {"short text", 200, "short text"},                   // fits
        {"aaa bbb ccc", 70, "aaa bbb\nccc"},                  // "aaa bbb ccc" is 110 wide
        {"aaa bbb ccc", 30, "aaa\nbbb\nccc"},
        {"aaaaaaaaaa bb cc", 50, "aaaaaaaaaa\nbb cc"},        // the long word never measured alone
        {"aaa bbb\nccc ddd eee", 70, "aaa bbb\nccc ddd\neee"},  // each paragraph on its own
    };
    for (const auto& c : cases) EXPECT_EQ(hardWrappedMeasured(c.text, tenPerByte, c.width), c.wrapped) << c.text;
}

TEST(SetupHardWrapTest, ATextWithCJKAnywhereIsKept) {
    const std::string mixed = "a long latin paragraph\n\xE8\xAE\xBE\xE7\xBD\xAE iMac";  // "设置 iMac"
    EXPECT_TRUE(containsCJK(mixed));
    EXPECT_EQ(hardWrappedMeasured(mixed, tenPerByte, 30), mixed);
    EXPECT_TRUE(containsCJK("\xEF\xBC\x81"));          // U+FF01, full-width
    EXPECT_TRUE(containsCJK("\xF0\xA0\x80\x80"));      // U+20000
    EXPECT_FALSE(containsCJK("caf\xC3\xA9 \xE2\x80\x93 ok"));  // é and an en dash
}

}  // namespace
}  // namespace tarnwick
