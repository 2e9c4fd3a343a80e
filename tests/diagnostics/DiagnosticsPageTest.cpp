// The diagnostics page as values: which changes a section can take in place
// (figures and switch states) and which make it again (anything a row shows
// besides those), which rows a changed section keeps, and where the GPU
// staging switch stands among the switches.
#include <gtest/gtest.h>

#include "diagnostics/DiagnosticsPage.hpp"

namespace tarnwick {
namespace {

// Hands back the localization key itself and ignores the arguments, so the tests compare fixed
// keys and need no translated text. Text that differs only in its arguments looks the same through
// this function.
std::string pageKeyOnly(std::string_view key, const LocalizationArguments&) { return std::string(key); }

// Builds a fresh set of facts on each call, so a test can change its copy without touching
// another's. The order of the testing switches matters to the callers: front() is the refresh
// switch, begin() + 1 the clock guard and back() the USB switch.
DiagnosticsPageFacts streamingOnTheBetaChannel() {
    DiagnosticsPageFacts f;
    f.streaming = true;
    f.receiverText = "Studio";
    f.shownFPS = 60;
    // The values have to exist before anything is written through the arrow, here and in the cases
    // that change the transport later.
    f.transport = ConnectionDiagnostics::TransportDisplayValues{};
    f.transport->wireGbps = "1.20";
    f.betaChannel = true;
    // The setter does nothing but is not null; the read-only case below is made by setting one to
    // nullptr.
    f.testingSwitches.push_back({"builtin-refresh-60-toggle", "Built-in at 60 Hz", "", false, [](bool) {}, {}});
    f.testingSwitches.push_back({kClockGuardSwitchID, "Clock guard", "Keeps the clock", false, [](bool) {}, {}});
    f.testingSwitches.push_back({"usb-link-dynamic-bandwidth", "Dynamic USB bandwidth", "", false, [](bool) {}, "Follows"});
    // Starts on, while the listed switches start off, so turning this one off and the USB one on
    // are both real changes.
    f.gpuStagingPath = DiagnosticsSwitch{"gpu-staging-path", "GPU", "", true, [](bool) {}, {}};
    return f;
}

// Returns a reference into the page, so the caller must keep the page in a variable for as long as
// it uses the section.
const DiagnosticsPageSection& pageSection(const std::vector<DiagnosticsPageSection>& page, const std::string& id) {
    for (const auto& section : page)
        if (section.id == id) return section;
    // Static, so the reference outlives the call. An unknown id gives this empty section and no
    // failure at the lookup, so the ids in the cases must match exactly.
    static const DiagnosticsPageSection none;
    return none;
}

TEST(DiagnosticsPageTest, FiguresAndSwitchStatesChangeInPlaceAnythingElseRemakesTheSection) {
    // One change to the facts, the single section compared before and after it, and whether
    // showsSameRows should hold for that section. Effects on other sections are not checked.
    struct Case {
        const char* change;
        std::function<void(DiagnosticsPageFacts&)> apply;
        const char* section;
        bool inPlace;
    };
    const Case cases[] = {
        {"a new wire rate", [](auto& f) { f.transport->wireGbps = "2.40"; }, "DiagnosticsRows", true},
        {"a new receiver text", [](auto& f) { f.receiverText = "Studio, 5K"; }, "DiagnosticsRows", true},
        {"a new frame rate", [](auto& f) { f.shownFPS = 30; }, "DiagnosticsLivePicture", true},
        {"a switch turned on", [](auto& f) { f.testingSwitches.back().on = true; }, "DiagnosticsTesting", true},
        {"the GPU switch turned off", [](auto& f) { f.gpuStagingPath->on = false; }, "DiagnosticsTesting", true},
        {"a cap figure",
         [](auto& f) {
             // The base facts assign neither cap value, so this differs from the wire rate case,
             // where a figure already given takes a new value.
             f.transport->capGbps = "4.0";
             f.transport->capPercent = "30";
         },
         "DiagnosticsRows", false},
        {"the delay reading", [](auto& f) { f.glassMs = 12.0; }, "DiagnosticsLivePicture", false},
        {"a switch's help", [](auto& f) { f.testingSwitches.back().help = "Other"; }, "DiagnosticsTesting", false},
        {"a switch made read only", [](auto& f) { f.testingSwitches.back().set = nullptr; }, "DiagnosticsTesting", false},
        {"a switch's title", [](auto& f) { f.testingSwitches.front().title = "Other"; }, "DiagnosticsTesting", false},
        {"the link comes up", [](auto& f) { f.currentLinkKind = "usbCable"; }, "DiagnosticsTesting", false},
        {"the encoder's counters", [](auto& f) { f.tilePerformance = TilePerformanceCounters{}; }, "DiagnosticsEncoder", false},
    };
    for (const Case& c : cases) {
        // Both sides start from equal facts, leaving the applied change as the only difference.
        DiagnosticsPageFacts before = streamingOnTheBetaChannel();
        DiagnosticsPageFacts after = streamingOnTheBetaChannel();
        c.apply(after);
        const auto shown = diagnosticsPage(before, DisplaySenderLanguage::english, pageKeyOnly);
        const auto next = diagnosticsPage(after, DisplaySenderLanguage::english, pageKeyOnly);
        EXPECT_EQ(showsSameRows(pageSection(shown, c.section), pageSection(next, c.section)), c.inPlace) << c.change;
    }
}

// The rows kept at the top and at the bottom when rows come, go or change
// between them; a run of alike rows is never kept twice over.
TEST(DiagnosticsPageTest, ASectionKeepsTheRowsAboveAndBelowThoseThatCameWentOrChanged) {
    // Derives each row's value from its title, so equal titles give equal rows. The id and header
    // are fixed, which makes any two sections built here the same section with different rows.
    auto section = [](std::initializer_list<const char*> titles) {
        DiagnosticsPageSection shown{"S", "Header", std::nullopt, {}};
        for (const char* title : titles) {
            DiagnosticsPageRow row;
            row.title = title;
            row.value = std::string("value of ") + title;
            shown.rows.push_back(row);
        }
        return shown;
    };
    struct Case {
        const char* change;
        DiagnosticsPageSection shown, next;
        size_t top, bottom;
    };
    DiagnosticsPageSection figure = section({"A", "B", "C"});
    // Only the value of the middle row differs, so all three rows still count as kept: top 3,
    // bottom 0.
    figure.rows[1].value = "another figure";
    DiagnosticsPageSection caution = section({"A", "B", "C"});
    // Unlike a value, a caution stops the middle row from matching, leaving A at the top and C at
    // the bottom.
    caution.rows[1].caution = true;
    // Rows are counted from the top first, and the bottom gets only what is left. From A, A to A,
    // the single remaining row matches at either end but is counted once, as top 1 and bottom 0.
    const Case cases[] = {
        {"nothing but a figure", section({"A", "B", "C"}), figure, 3, 0},
        {"a row at the end", section({"A", "B"}), section({"A", "B", "C"}), 2, 0},
        {"a row at the top", section({"B", "C"}), section({"A", "B", "C"}), 0, 2},
        {"a row between", section({"A", "C"}), section({"A", "B", "C"}), 1, 1},
        {"a row gone from between", section({"A", "B", "C"}), section({"A", "C"}), 1, 1},
        {"a row's caution", section({"A", "B", "C"}), caution, 1, 1},
        {"every row", section({"A", "B"}), section({"X"}), 0, 0},
        {"one of two alike rows", section({"A", "A"}), section({"A"}), 1, 0},
        {"a second alike row", section({"A"}), section({"A", "A"}), 1, 0},
        {"all rows gone", section({"A", "B"}), section({}), 0, 0},
    };
    for (const Case& c : cases) {
        const SharedRows shared = sharedRows(c.shown, c.next);
        EXPECT_EQ(std::make_pair(shared.top, shared.bottom), std::make_pair(c.top, c.bottom)) << c.change;
        // Top and bottom must not overlap in the shorter list. For A, A to A, a count of 1 at both
        // ends would give 2 kept rows where only 1 exists.
        EXPECT_LE(shared.top + shared.bottom, std::min(c.shown.rows.size(), c.next.rows.size())) << c.change;
        // Holds even when no row is shared or all are gone, since the rows play no part in whether
        // it is the same section.
        EXPECT_TRUE(sameSection(c.shown, c.next)) << c.change;
    }
    DiagnosticsPageSection retitled = section({"A"});
    // The id and rows stay equal, so the header alone makes this a different section.
    retitled.header = "Other";
    EXPECT_FALSE(sameSection(section({"A"}), retitled));
}

TEST(DiagnosticsPageTest, TheGPUStagingSwitchStandsBeforeTheClockGuard) {
    // Lists the testing rows in page order, by id or, where a row has none, by title, which
    // pageKeyOnly leaves as a bare key. The strings are copied, so they outlive the local page.
    auto ids = [](const DiagnosticsPageFacts& f) {
        std::vector<std::string> out;
        const auto page = diagnosticsPage(f, DisplaySenderLanguage::english, pageKeyOnly);
        for (const auto& row : pageSection(page, "DiagnosticsTesting").rows)
            out.push_back(row.id.empty() ? row.title : row.id);
        return out;
    };
    DiagnosticsPageFacts f = streamingOnTheBetaChannel();
    // The GPU switch is held apart from the testing switches, yet it lands second, just ahead of
    // the clock guard. The current link row closes the list.
    EXPECT_EQ(ids(f), (std::vector<std::string>{"builtin-refresh-60-toggle", "gpu-staging-path", kClockGuardSwitchID,
                                                "usb-link-dynamic-bandwidth", "sender.settings.current_link"}));
    // Depends on the order set in the base facts. With two listed switches left, the GPU switch
    // follows both but still precedes the link row.
    f.testingSwitches.erase(f.testingSwitches.begin() + 1);  // no clock guard: the GPU switch comes last
    EXPECT_EQ(ids(f), (std::vector<std::string>{"builtin-refresh-60-toggle", "usb-link-dynamic-bandwidth", "gpu-staging-path",
                                                "sender.settings.current_link"}));
}

}  // namespace
}  // namespace tarnwick
