// The diagnostics page as values: which changes a section can take in place
// (figures and switch states) and which make it again (anything a row shows
// besides those), and where the GPU staging switch stands among the switches.
#include <gtest/gtest.h>

#include "diagnostics/DiagnosticsPage.hpp"

namespace tarnwick {
namespace {

std::string pageKeyOnly(std::string_view key, const LocalizationArguments&) { return std::string(key); }

DiagnosticsPageFacts streamingOnTheBetaChannel() {
    DiagnosticsPageFacts f;
    f.streaming = true;
    f.receiverText = "Studio";
    f.shownFPS = 60;
    f.transport = ConnectionDiagnostics::TransportDisplayValues{};
    f.transport->wireGbps = "1.20";
    f.betaChannel = true;
    f.testingSwitches.push_back({"builtin-refresh-60-toggle", "Built-in at 60 Hz", "", false, [](bool) {}, {}});
    f.testingSwitches.push_back({kClockGuardSwitchID, "Clock guard", "Keeps the clock", false, [](bool) {}, {}});
    f.testingSwitches.push_back({"usb-link-dynamic-bandwidth", "Dynamic USB bandwidth", "", false, [](bool) {}, "Follows"});
    f.gpuStagingPath = DiagnosticsSwitch{"gpu-staging-path", "GPU", "", true, [](bool) {}, {}};
    return f;
}

const DiagnosticsPageSection& pageSection(const std::vector<DiagnosticsPageSection>& page, const std::string& id) {
    for (const auto& section : page)
        if (section.id == id) return section;
    static const DiagnosticsPageSection none;
    return none;
}

TEST(DiagnosticsPageTest, FiguresAndSwitchStatesChangeInPlaceAnythingElseRemakesTheSection) {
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
        DiagnosticsPageFacts before = streamingOnTheBetaChannel();
        DiagnosticsPageFacts after = streamingOnTheBetaChannel();
        c.apply(after);
        const auto shown = diagnosticsPage(before, DisplaySenderLanguage::english, pageKeyOnly);
        const auto next = diagnosticsPage(after, DisplaySenderLanguage::english, pageKeyOnly);
        EXPECT_EQ(showsSameRows(pageSection(shown, c.section), pageSection(next, c.section)), c.inPlace) << c.change;
    }
}

TEST(DiagnosticsPageTest, TheGPUStagingSwitchStandsBeforeTheClockGuard) {
    auto ids = [](const DiagnosticsPageFacts& f) {
        std::vector<std::string> out;
        const auto page = diagnosticsPage(f, DisplaySenderLanguage::english, pageKeyOnly);
        for (const auto& row : pageSection(page, "DiagnosticsTesting").rows)
            out.push_back(row.id.empty() ? row.title : row.id);
        return out;
    };
    DiagnosticsPageFacts f = streamingOnTheBetaChannel();
    EXPECT_EQ(ids(f), (std::vector<std::string>{"builtin-refresh-60-toggle", "gpu-staging-path", kClockGuardSwitchID,
                                                "usb-link-dynamic-bandwidth", "sender.settings.current_link"}));
    f.testingSwitches.erase(f.testingSwitches.begin() + 1);  // no clock guard: the GPU switch comes last
    EXPECT_EQ(ids(f), (std::vector<std::string>{"builtin-refresh-60-toggle", "usb-link-dynamic-bandwidth", "gpu-staging-path",
                                                "sender.settings.current_link"}));
}

}  // namespace
}  // namespace tarnwick
