// The Help menu as the person sees it: the Qt menu built from the Help
// commands' items (rebuilt at each opening), and the service's side of it: the
// items follow the sessions and the report setting, and Copy Diagnostics puts
// one "title: detail" line per check row on the pasteboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <sstream>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/HomePaths.hpp"
#include "app/HelpCommands.hpp"
#include "app/HelpMenuWiring.hpp"
#include "app/Pasteboard.hpp"
#include "app/SetupCheckText.hpp"
#include "app/TarnApp.hpp"
#include "app/fake/RecordingAppAlerts.hpp"
#include "app/qt/HelpMenuView.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Defaulted equality compares key and enabled state, so a test can match a whole menu as one
// vector: a missing, extra, moved or wrongly enabled row fails.
struct MenuRow {
    std::string key;  // empty: a separator
    bool enabled = true;
    bool operator==(const MenuRow&) const = default;
};

// Flattens the menu into comparable rows in menu order. A separator gets the empty key whatever
// its object name, and keeps its own enabled flag, which the expected lists give as true.
std::vector<MenuRow> rowsOf(QMenu& menu) {
    std::vector<MenuRow> rows;
    for (auto* action : menu.actions())
        rows.push_back({action->isSeparator() ? "" : action->objectName().toStdString(), action->isEnabled()});
    return rows;
}

// Finds a row by its object name, which holds the localization key rather than the shown title.
// Returns null when no row matches. Look the action up again after each opening instead of keeping
// the pointer, because the rows are rebuilt.
QAction* actionNamed(QMenu& menu, const std::string& key) {
    for (auto* action : menu.actions())
        if (action->objectName().toStdString() == key) return action;
    return nullptr;
}

// English here has to match the language the tests pass to HelpCommands::body, or the title
// comparisons fail.
std::string text(const std::string& key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); }

class HelpMenu : public ::testing::Test {
protected:
    // QMenu is a widget, so a QApplication has to exist before a test body builds one.
    void SetUp() override { ensureQtApplication("offscreen"); }
    // GoogleTest builds a new fixture for each test, so a report setting written in one test is
    // not seen by the next.
    std::shared_ptr<UserDefaults> defaults_ = UserDefaults::ephemeral();
};

TEST_F(HelpMenu, ShowsTheItemsInOrderAndFollowsTheReportSetting) {
    struct Case {
        const char* name;
        std::optional<bool> reportUpload;
        bool sendItem;
    };
    // The three cases share one defaults store and nothing removes the key again, so the absent
    // case has to come first. Only the on case expects the send row; an absent key counts as off.
    for (const Case& c : {Case{"absent", std::nullopt, false}, Case{"off", false, false}, Case{"on", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.reportUpload) defaults_->set(kReportUploadKey, *c.reportUpload);
        QMenu menu;
        // One session with both flags false: enough to enable the cable test, while the capture
        // restart stays disabled.
        std::vector<HelpSessionState> sessions{{false, false}};
        // The items come from a callback that captures the sessions and defaults by reference, so
        // each call reads their present values. The rows are checked below with no opening signal,
        // so attaching must already fill the menu.
        attachHelpMenu(menu, {[&] { return HelpCommands::body(sessions, DisplaySenderLanguage::english, *defaults_); },
                              [](HelpAction) {}});
        std::vector<MenuRow> expected{{"sender.v4.help_setup_check", true},
                                      {"sender.cable_test.button", true},
                                      {"sender.button.restart_capture", false},
                                      {"", true},
                                      {"sender.v4.setup_guide", true},
                                      {"sender.help.restart_login_menu", true},
                                      {"", true},
                                      {"sender.settings.copy_report", true},
                                      {"sender.help.diagnostics_menu", true}};
        // The send row belongs between the diagnostics row and the logs row, so it is added before
        // the last three: 9 + 3 = 12 rows without it, 13 with it.
        if (c.sendItem) expected.push_back({"sender.settings.send_report", true});
        expected.insert(expected.end(), {{"sender.settings.show_logs", true},
                                         {"sender.settings.copy_diagnostics", true},
                                         {"sender.help.export_logs", true}});
        EXPECT_EQ(rowsOf(menu), expected);
        EXPECT_EQ(actionNamed(menu, "sender.settings.copy_diagnostics")->text().toStdString(),
                  text("sender.settings.copy_diagnostics"));
    }
}

TEST_F(HelpMenu, CableTestItemFollowsTheRunningTestAtEachOpening) {
    QMenu menu;
    std::vector<HelpSessionState> sessions{{false, false}};
    std::vector<HelpAction> ran;
    attachHelpMenu(menu, {[&] { return HelpCommands::body(sessions, DisplaySenderLanguage::english, *defaults_); },
                          [&](HelpAction a) { ran.push_back(a); }});
    EXPECT_TRUE(actionNamed(menu, "sender.cable_test.button")->isEnabled());
    // A disabled QAction ignores trigger(), so the enabled check above comes first. The handler
    // runs within the call, and the recorded list can be read straight after.
    actionNamed(menu, "sender.cable_test.button")->trigger();
    EXPECT_EQ(ran, std::vector<HelpAction>{HelpAction::cableTest});

    // Changing the session state alone does not touch the menu. Emitting aboutToShow stands in for
    // an opening, without putting a popup on the screen.
    sessions[0].isCableTesting = true;
    emit menu.aboutToShow();
    EXPECT_FALSE(actionNamed(menu, "sender.cable_test.button")->isEnabled());
    sessions[0].isCableTesting = false;
    emit menu.aboutToShow();
    EXPECT_TRUE(actionNamed(menu, "sender.cable_test.button")->isEnabled());
    // Without sessions the cable test and the capture restart are disabled.
    sessions.clear();
    emit menu.aboutToShow();
    EXPECT_FALSE(actionNamed(menu, "sender.cable_test.button")->isEnabled());
    EXPECT_FALSE(actionNamed(menu, "sender.button.restart_capture")->isEnabled());
}

// The service's side: the selected session's state, and the copied diagnostics.
class HelpMenuService : public HelpMenu {
protected:
    // The base SetUp runs first for the Qt application, and the service has to exist before
    // wireHelpMenu fills the seams that the tests call. The ports are recorders, so no real
    // pasteboard, alert or folder is touched.
    void SetUp() override {
        HelpMenu::SetUp();
        service_ = fixture_.start(false);
        HelpMenuPorts ports;
        ports.pasteboard = pasteboard_;
        ports.alerts = alerts_;
        ports.openFolder = [this](const std::filesystem::path& folder) { opened_.push_back(folder); };
        wireHelpMenu(seams_, service_, defaults_, ports);
    }
    // Members are destroyed in reverse order, so the seams and this reference to the service go
    // before the fixture that started it.
    ServiceFixture fixture_;
    std::shared_ptr<DisplaySenderService> service_;
    ServiceSeams seams_;
    std::shared_ptr<RecordingPasteboard> pasteboard_ = std::make_shared<RecordingPasteboard>();
    std::shared_ptr<RecordingAppAlerts> alerts_ = std::make_shared<RecordingAppAlerts>();
    std::vector<std::filesystem::path> opened_;
};

TEST_F(HelpMenuService, CopyDiagnosticsPutsOneLinePerCheckRow) {
    // No session: nothing is copied.
    seams_.runHelpAction(HelpAction::copyDiagnostics);
    EXPECT_EQ(pasteboard_->writes, 0);

    service_->addSession(TransportKind::thunderboltBridge);
    fixture_.pump();
    // Stops the test here if no session arrived, since the first one is indexed below.
    ASSERT_FALSE(service_->sessions.get().empty());
    seams_.runHelpAction(HelpAction::copyDiagnostics);
    ASSERT_EQ(pasteboard_->writes, 1);
    const auto facts = setupCheckFacts(*service_, service_->sessions.get()[0]);
    const size_t rows = setupCheckRowCount(facts);
    // A lower bound, so that the counts below cannot pass on an empty or tiny report; adding a
    // check row does not break it.
    ASSERT_GE(rows, 6u);
    // One "title: detail" line per row, no line feed after the last; the
    // first row is the screen-recording check.
    const std::string& copied = *pasteboard_->text;
    // Rows are joined by line feeds, so 6 rows give 5 of them. An extra one inside a title or
    // detail would also fail here.
    EXPECT_EQ(static_cast<size_t>(std::count(copied.begin(), copied.end(), '\n')), rows - 1);
    EXPECT_EQ(copied.back() == '\n', false);
    size_t titled = 0;
    std::istringstream lines(copied);
    // Each line counts once, even when its detail holds a further ": ".
    for (std::string line; std::getline(lines, line);) titled += line.find(": ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(titled, rows);
    // rfind with position 0 only tries the start of the string, so a result of 0 means the text
    // begins with this title.
    EXPECT_EQ(copied.rfind(text("sender.diagnostics.screen_recording") + ": ", 0), 0u);
    EXPECT_EQ(copied, setupCheckText(facts, DisplaySenderLanguage::english));
}

TEST_F(HelpMenuService, CopyDiagnosticsNamesTheVPNsSettingAndThePanesTheIMacOpened) {
    service_->addSession(TransportKind::thunderboltBridge);
    fixture_.pump();
    auto session = service_->sessions.get()[0];
    // The VPN has the unknown kind but brings its own text key and name; the line expected below
    // is that key's text with the name filled in.
    fixture_.vpn->connectedVPN.set(
        DetectedVPN{KnownVPN::unknown, "NordVPN", std::nullopt, std::nullopt, "sender.vpn.nordvpn"});
    session->link.isCableLinkDeniedByPolicy.set(true);
    // The iMac holds the input role and reports accessibility as not trusted, while also saying it
    // opened that permission's pane. The last check below looks for the text about the opened
    // pane.
    session->pointer.inputControlRole.set(InputControlRole::receiverMaster);
    session->receiver.receiverAccessibilityTrustedHint.set(false);
    session->receiver.receiverOpenedPermissions.set({TarnPermission::accessibility});
    seams_.runHelpAction(HelpAction::copyDiagnostics);
    ASSERT_TRUE(pasteboard_->text);
    const std::string& copied = *pasteboard_->text;
    const std::string vpnLine = LocalizationStore::shared().text("sender.vpn.nordvpn", DisplaySenderLanguage::english,
                                                                 {{"vpn", "NordVPN"}});
    // The leading ": " and the closing line feed pin the text to a row's entire detail, and mean
    // that this row is not the last one. The next check has no line feed, so it does not depend on
    // what follows.
    EXPECT_NE(copied.find(": " + vpnLine + "\n"), std::string::npos) << copied;
    EXPECT_NE(copied.find(": " + text("sender.permission.imac.opened")), std::string::npos) << copied;
}

TEST_F(HelpMenuService, ItemsFollowTheSelectedSession) {
    service_->addSession(TransportKind::thunderboltBridge);
    fixture_.pump();
    auto session = service_->sessions.get().at(0);
    // Asks the seams for new items at each call, so a changed session shows without a pump. A
    // missing key also reads as disabled.
    auto enabled = [this](const std::string& key) {
        for (const auto& item : seams_.helpItems())
            if (item.titleKey == key) return item.enabled;
        return false;
    };
    EXPECT_TRUE(enabled("sender.cable_test.button"));
    session->link.isCableTesting.set(true);
    EXPECT_FALSE(enabled("sender.cable_test.button"));
    session->link.isCableTesting.set(false);

    seams_.runHelpAction(HelpAction::restartLoginHelp);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    // Opening the log folder goes through the openFolder port, which only records the path.
    seams_.runHelpAction(HelpAction::showLogs);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], HomePaths::logs()) << "the log folder";
}

}  // namespace
