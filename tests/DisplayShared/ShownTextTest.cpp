// A right-to-left name among the app's words goes in isolated, in the
// localisation store's filling as in a text joined by hand; every other text
// stays byte for byte as it was, so no left-to-right text changes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "DisplayShared/ShownText.hpp"

using namespace tarnwick;

namespace {

// The Unicode characters First Strong Isolate and Pop Directional Isolate. Text between them takes
// its direction from its own first strong letter and does not reorder what surrounds it.
const std::string kFSI = "\u2068", kPDI = "\u2069";

TEST(ShownText, OnlyANameWithRightToLeftLettersIsIsolated) {
    struct Row {
        const char* what;
        std::string text;
        bool rightToLeft;
    };
    // The rows mark the boundary: Arabic-Indic digits and a lone combining mark are not letters
    // and do not count, while a single right-to-left word after an English one is enough.
    // Malformed bytes must come back unchanged.
    const std::vector<Row> rows = {
        {"English", "Den iMac", false},
        {"accents and CJK", "Caf\u00E9 \u6771\u4EAC", false},
        {"emoji", "\U0001F469\u200D\U0001F4BB", false},
        {"figures only, Arabic-Indic among them", "447 \u0664\u0664\u0667", false},
        {"an Arabic combining mark alone", "a\u064B", false},
        {"empty", "", false},
        {"broken bytes", "\xFF\xC3", false},
        {"Hebrew", "\u05D3\u05E0\u05D9", true},
        {"Arabic", "\u0639\u0645\u0631", true},
        {"Persian with a non-joiner", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", true},
        {"Syriac", "\u0710\u0712", true},
        {"an English name ending in Hebrew", "iMac \u05D3\u05E0\u05D9", true},
        {"presentation forms", "\uFEF7", true},
    };
    for (const auto& row : rows) {
        // Names the row in the failure message of either check below.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(holdsRightToLeftLetters(row.text), row.rightToLeft);
        EXPECT_EQ(isolatedForShowing(row.text), row.rightToLeft ? kFSI + row.text + kPDI : row.text);
    }
}

TEST(ShownText, TheStoreFillsARightToLeftNameIsolatedAndOthersAsGiven) {
    const std::string arabic = "\u0639\u0645\u0631";
    // Only the name is wrapped. Without the isolation, the bracket and number after an Arabic name
    // could be displayed in the wrong order.
    EXPECT_EQ(fillPlaceholders("%{name} (display %{id})", {{"name", arabic}, {"id", "447"}}),
              kFSI + arabic + kPDI + " (display 447)");
    EXPECT_EQ(fillPlaceholders("%{name} (display %{id})", {{"name", "Den"}, {"id", "447"}}), "Den (display 447)");
    EXPECT_EQ(fillPlaceholders("Live over %{link}", {{"link", "Local network"}}), "Live over Local network");
}

}  // namespace
