/*
 * Checks the Help menu's content as plain data: the items that HelpCommands::body builds from
 * session states, a language and the defaults, and the text that copying the diagnostics puts on a
 * pasteboard. The functions under test are static and take their whole input as arguments, so the
 * tests need no app object or window. Ephemeral defaults keep one test's upload setting from
 * reaching another, and the recording pasteboard shows whether a copy was written.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/HelpCommands.hpp"
#include "autoconfig/ConfigurationCheck.hpp"
#include "app/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;

namespace {

// Keeps the menu's order but drops the entries without an action, the separators, so the result
// compares directly with a list of actions.
std::vector<HelpAction> actions(const std::vector<HelpMenuItem>& items) {
    std::vector<HelpAction> out;
    for (const auto& i : items)
        if (i.action) out.push_back(*i.action);
    return out;
}

// Returns a reference into `items`, so the vector must outlive its use. An absent action throws,
// which fails the test instead of comparing against some other item.
const HelpMenuItem& item(const std::vector<HelpMenuItem>& items, HelpAction action) {
    for (const auto& i : items)
        if (i.action == action) return i;
    throw std::runtime_error("missing item");
}

}  // namespace

TEST(HelpCommands, SelectedSessionAndEnabledItems) {
    auto defaults = UserDefaults::ephemeral();
    struct Case {
        const char* name;
        std::vector<HelpSessionState> sessions;
        std::optional<size_t> selected;
        bool cableTest;
        bool restartCapture;
    };
    // Each pair is {streaming, cable test running}. The first streaming session is expected to be
    // selected, as in {false, false}, {true, false} giving index 1; when none streams the choice
    // falls back to index 0. Testing the cable needs a selected session with no test running,
    // while restarting the capture needs one that streams, so {true, true} gives false and true.
    const Case cases[] = {
        {"no sessions", {}, std::nullopt, false, false},
        {"second streams", {{false, false}, {true, false}}, 1, true, true},
        {"none streams", {{false, false}, {false, false}}, 0, true, false},
        {"cable test running", {{true, true}}, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelpCommands::selectedSession(c.sessions), c.selected);
        auto items = HelpCommands::body(c.sessions, DisplaySenderLanguage::english, *defaults);
        EXPECT_EQ(item(items, HelpAction::cableTest).enabled, c.cableTest);
        EXPECT_EQ(item(items, HelpAction::restartCapture).enabled, c.restartCapture);
        EXPECT_TRUE(item(items, HelpAction::setupCheck).enabled);
    }
    // The cable test item comes back once the test ends.
    auto items = HelpCommands::body({{true, false}}, DisplaySenderLanguage::english, *defaults);
    EXPECT_TRUE(item(items, HelpAction::cableTest).enabled);
    EXPECT_EQ(item(items, HelpAction::cableTest).title, "Test Cable");
}

TEST(HelpCommands, SendReportShowsOnlyWhenUploadIsOn) {
    auto defaults = UserDefaults::ephemeral();
    // The ten actions in menu order, expected both when the upload key was never set and when it
    // is false.
    const std::vector<HelpAction> without = {HelpAction::setupCheck,      HelpAction::cableTest,  HelpAction::restartCapture,
                                             HelpAction::setupGuide,      HelpAction::restartLoginHelp,
                                             HelpAction::copyReport,      HelpAction::openDiagnostics,
                                             HelpAction::showLogs,        HelpAction::copyDiagnostics, HelpAction::exportLogs};
    EXPECT_EQ(actions(HelpCommands::body({}, DisplaySenderLanguage::english, *defaults)), without);
    defaults->set(kReportUploadKey, DefaultsValue(false));
    EXPECT_EQ(actions(HelpCommands::body({}, DisplaySenderLanguage::english, *defaults)), without);
    defaults->set(kReportUploadKey, DefaultsValue(true));
    auto items = HelpCommands::body({}, DisplaySenderLanguage::english, *defaults);
    auto with = actions(items);
    ASSERT_EQ(with.size(), without.size() + 1);
    // Index 7 puts the send item between openDiagnostics, at 6, and showLogs, which moves from 7
    // to 8.
    EXPECT_EQ(with[7], HelpAction::sendReport);
    // Eleven actions and two separators make 13 entries.
    EXPECT_EQ(items.size(), with.size() + 2);  // two separators
    // Runs over the list with uploads on, so the send item's title is checked too.
    for (const auto& i : items) {
        if (i.action) {
            EXPECT_EQ(i.title.find("[["), std::string::npos) << i.titleKey;
        }
    }
}

TEST(HelpCommands, CopyDiagnosticsPutsOneLinePerRow) {
    std::vector<ConfigurationCheck> rows(3);
    rows[0].titleKey = "sender.diagnostics.receiver_profile";
    rows[0].detailKey = "sender.home.last_connected_on";
    // These values must all show up in the row's detail text, in the order date, model, cable.
    rows[0].values = {{"date", "Monday"}, {"model", "iMac20,1"}, {"cable", "Thunderbolt"}};
    rows[1].titleKey = "sender.settings.show_logs";
    rows[1].detailKey = "sender.alert.not_now";
    rows[2].titleKey = "sender.alert.update_now";
    rows[2].detailKey = "sender.alert.try_again";
    RecordingPasteboard pasteboard;
    HelpCommands::copyDiagnostics(std::nullopt, DisplaySenderLanguage::english, pasteboard);
    EXPECT_EQ(pasteboard.writes, 0);  // no session: nothing happens
    HelpCommands::copyDiagnostics(rows, DisplaySenderLanguage::english, pasteboard);
    // The newline stands between rows and not after the last: three rows, two newlines.
    EXPECT_EQ(pasteboard.text, std::optional<std::string>("iMac: Last connected on Monday · iMac20,1 · Thunderbolt\n"
                                                          "Show Logs: Not Now\n"
                                                          "Update Now: Try Again"));

    // The set-up check list's own rows: one line each.
    SetupCheckSnapshot snapshot;
    auto checks = SetupCheckSnapshot::checks(snapshot);
    auto text = HelpCommands::diagnosticsText(checks, DisplaySenderLanguage::english);
    // A detail text that broke over two lines would raise the count and fail here. An empty check
    // list fails as well, since 0 - 1 wraps round to the largest size_t.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), checks.size() - 1);
}

// The connection page's footer points at the Help menu for a problem report:
// it names the item that menu always holds, the copy of the report (the send
// item shows only while uploads are on), in every language.
TEST(HelpCommands, TheConnectionPagesFooterNamesTheReportItemTheMenuHolds) {
    auto defaults = UserDefaults::ephemeral();
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::italian, DisplaySenderLanguage::german,
                          DisplaySenderLanguage::french, DisplaySenderLanguage::chinese}) {
        SCOPED_TRACE(std::string(toString(language)));
        const auto items = HelpCommands::body({}, language, *defaults);
        const auto held = actions(items);
        // Confirms the premise of the test: with nothing set in the defaults the send item is
        // absent, so the footer may not rely on it.
        ASSERT_EQ(std::count(held.begin(), held.end(), HelpAction::sendReport), 0) << "uploads are off";
        const std::string footer = LocalizationStore::shared().text("sender.v4.help_footer", language);
        // Looks for the item's title inside the footer in the same language, so rewording either
        // text alone breaks the match.
        EXPECT_NE(footer.find(item(items, HelpAction::copyReport).title), std::string::npos) << footer;
    }
}
