// The Help menu of the main window on a private Xvfb: the real app windows,
// the menu bar's Help menu opened on screen with the service's items, the
// send-report item shown only with its setting on, and a screenshot of the
// open menu (written to TK_HELP_MENU_SHOT when that is set).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "app/HelpCommands.hpp"
#include "app/TarnApp.hpp"
#include "app/qt/QtAppWindows.hpp"
#include "kit/MotionClock.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/FakeStatusItem.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

// Waits on real time for the X server, pumping Qt's events.
bool pumpEventsUntil(const std::function<bool()>& condition) {
    // Each round handles the pending events, for at most 20 ms, and then tests the condition. The
    // five seconds are only an upper limit, as the wait ends with the first true result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
    }
    return condition();
}

// Searches the menu bars at any depth below the window. The title is compared exactly, so it must
// be the text in the language the app shows; null means that no menu matched.
QMenu* helpMenuOf(QWidget* window, const std::string& title) {
    for (auto* bar : window->findChildren<QMenuBar*>())
        for (auto* action : bar->actions())
            if (action->menu() && action->text().toStdString() == title) return action->menu();
    return nullptr;
}

class HelpMenuScreen : public ::testing::Test {
protected:
    // The server starts on first use and lives until the process ends, so the fixture's tests
    // share one screen.
    static tarnwick::testing::XvfbServer& server() {
        static tarnwick::testing::XvfbServer xvfb(1280, 800);
        return xvfb;
    }

    void SetUp() override {
        // The skip returns from SetUp at once, leaving app_ null; the test body does not run then.
        if (!server().started()) GTEST_SKIP() << "Xvfb did not start: " << server().failure();
        // Qt's xcb platform reads DISPLAY while the QApplication is being made, so it has to be
        // set before ensureQtApplication. Once an application exists the change would come too
        // late.
        if (!QApplication::instance()) ::setenv("DISPLAY", server().display().c_str(), 1);
        tarnwick::testing::ensureQtApplication("xcb");
        TarnApp::Parts parts;
        parts.defaults = defaults_;
        parts.clock = clock_;
        parts.reduceMotion = [] { return true; };
        parts.makeWindows = [defaults = defaults_, clock = clock_](TarnApp& app) {
            return makeQtAppWindows(app, defaults, clock);
        };
        parts.makeStatusItem = [tray = tray_](TarnApp&) { return std::make_unique<tarnwick::testing::FakeStatusItem>(tray); };
        parts.quitNow = [] {};
        app_ = std::make_unique<TarnApp>(std::vector<std::string>{"tarnwick"}, std::move(parts));
        // One session, running a cable test.
        app_->service.helpItems = [this] {
            // Reads cableTesting_ and the defaults at each call, so a test changes the menu by
            // changing these and opening it again. The only session does not stream and is still
            // the selected one, which is why its cable test decides whether the item is enabled.
            return HelpCommands::body({{false, cableTesting_}}, DisplaySenderLanguage::english, *defaults_);
        };
        // Notes the action instead of running it, so a triggered item leaves the pasteboard alone.
        app_->service.runHelpAction = [this](HelpAction action) { ran_.push_back(action); };
    }

    std::shared_ptr<UserDefaults> defaults_ = UserDefaults::ephemeral();
    std::shared_ptr<ManualMotionClock> clock_ = std::make_shared<ManualMotionClock>(1000);
    std::shared_ptr<tarnwick::testing::FakeStatusItem::Record> tray_ =
        std::make_shared<tarnwick::testing::FakeStatusItem::Record>();
    std::unique_ptr<TarnApp> app_;
    bool cableTesting_ = true;
    std::vector<HelpAction> ran_;
};

TEST_F(HelpMenuScreen, TheMainWindowsHelpMenuOpensWithTheServicesItems) {
    // Set before the menu is opened, so that the send item is in the first listing.
    defaults_->set(kReportUploadKey, true);
    app_->showMainWindow();
    QWidget* window = nullptr;
    // The condition also fills in `window`, which stays null until the main window is visible.
    ASSERT_TRUE(pumpEventsUntil([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == "main" && w->isVisible()) window = w;
        return window != nullptr;
    }));
    QMenu* menu = helpMenuOf(window, app_->text("sender.menu.help"));
    ASSERT_TRUE(menu) << "no Help menu in the main window's menu bar";
    // popup returns at once, unlike exec, which would hold the test in the menu's own event loop.
    menu->popup(window->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(pumpEventsUntil([&] { return menu->isVisible(); }));

    std::vector<std::string> titles;
    for (auto* action : menu->actions())
        if (!action->isSeparator()) titles.push_back(action->text().toStdString());
    // Ten standing items and the send item; it takes index 7 and pushes the copy of the
    // diagnostics from 8 to 9.
    ASSERT_EQ(titles.size(), 11u);
    EXPECT_EQ(titles[0], app_->text("sender.v4.help_setup_check"));
    EXPECT_EQ(titles[7], app_->text("sender.settings.send_report"));
    EXPECT_EQ(titles[9], app_->text("sender.settings.copy_diagnostics"));
    for (auto* action : menu->actions())
        if (!action->isSeparator()) {
            // An empty rectangle would mean that the menu gave the item no place on screen.
            EXPECT_FALSE(menu->actionGeometry(action).isEmpty()) << action->text().toStdString();
        }

    for (auto* action : menu->actions()) {
        if (action->objectName() == "sender.cable_test.button") {
            EXPECT_FALSE(action->isEnabled());
        }
        if (action->objectName() == "sender.settings.copy_diagnostics") action->trigger();
    }
    // One trigger must reach the service as this one action and nothing else.
    EXPECT_EQ(ran_, std::vector<HelpAction>{HelpAction::copyDiagnostics});

    // Taken while the menu is still open; window id 0 grabs the whole screen.
    if (auto shot = Environment::get("TK_HELP_MENU_SHOT"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(*shot));

    // Closed and opened again after the test ended: the item is enabled again.
    menu->hide();
    // Both values change while the menu is hidden, and the same QMenu is opened again. The checks
    // below pass only if its items are built afresh from the service and not kept from the first
    // opening.
    cableTesting_ = false;
    defaults_->set(kReportUploadKey, false);
    menu->popup(window->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    size_t items = 0;
    for (auto* action : menu->actions()) {
        if (action->isSeparator()) continue;
        ++items;
        if (action->objectName() == "sender.cable_test.button") {
            EXPECT_TRUE(action->isEnabled());
        }
    }
    // Without the send item the eleven entries go back to ten.
    EXPECT_EQ(items, 10u) << "the send-report item goes with its setting";
    menu->hide();
}

}  // namespace
