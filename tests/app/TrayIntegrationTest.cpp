// The tray item on a private Xvfb with an XEmbed tray (trayer): it docks,
// named by its description, its tooltip shown as plain text; a session reaching streaming grows the mascot
// on the docked icon (on a manual motion clock), switching the menu-bar icon off undocks it, and the panel
// route still opens the panel under a temporary item. A panel asked for just
// after another client's grab took the keyboard stays open.

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QWidget>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/TarnApp.hpp"
#include "app/qt/MenuPanelWindow.hpp"
#include "app/qt/QtAppWindows.hpp"
#include "app/qt/TrayStatusItem.hpp"
#include "kit/MotionClock.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/kit/ToolTipShown.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/MarkupName.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Waits on real time for the X server and the tray, pumping Qt's events.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
    }
    return condition();
}

// The docked XEmbed icon: Qt's tray widget, mapped inside the tray's bar.
QWidget* dockedIcon() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (std::string(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible()) return w;
    }
    return nullptr;
}

QWidget* visibleWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) return w;
    }
    return nullptr;
}

// Counts the focus-out events Qt's X connection receives, before Qt handles them.
class FocusOuts : public QAbstractNativeEventFilter {
public:
    FocusOuts() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~FocusOuts() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t" && (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_FOCUS_OUT)
            ++count;
        return false;
    }
    int count = 0;
};

// Another client holding the keyboard, as the watch relay does.
class KeyboardGrab {
public:
    explicit KeyboardGrab(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* reply = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        held_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
    }
    ~KeyboardGrab() {
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        xcb_disconnect(c_);
    }
    bool held() const { return held_; }

private:
    xcb_connection_t* c_;
    bool held_ = false;
};

class TrayIntegration : public ::testing::Test {
protected:
    static testing::XvfbServer& server() {
        static testing::XvfbServer xvfb(1280, 800);
        return xvfb;
    }

    void SetUp() override {
        if (!testing::hasProgram("trayer")) GTEST_SKIP() << "trayer is not installed";
        if (!server().started()) GTEST_SKIP() << "Xvfb did not start: " << server().failure();
        trayer_ = std::make_unique<testing::AppProcess>(
            home_.path(),
            std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                                     "--SetDockType", "true", "--transparent", "false"},
            std::map<std::string, std::string>{{"DISPLAY", server().display()}}, "/usr/bin/trayer");
        if (!trayer_->started()) GTEST_SKIP() << "trayer did not start";
        if (!QApplication::instance()) {
            ::setenv("DISPLAY", server().display().c_str(), 1);
            // No StatusNotifier host on a bus: Qt docks into the XEmbed tray.
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_.path() / "no-bus").string()).c_str(), 1);
        }
        testing::ensureQtApplication("xcb");
        if (!waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            GTEST_SKIP() << "the tray did not come up: " << trayer_->standardError();

        TarnApp::Parts parts;
        auto defaults = UserDefaults::ephemeral();
        parts.defaults = defaults;
        parts.clock = clock_;
        parts.reduceMotion = [this] { return reduceMotion_; };
        parts.makeWindows = [defaults, clock = clock_](TarnApp& app) { return makeQtAppWindows(app, defaults, clock); };
        parts.makeStatusItem = [defaults, clock = clock_](TarnApp& app) {
            return makeTrayStatusItem([&app, defaults, clock] { return makeMenuPanel(app, defaults, clock); });
        };
        app_ = std::make_unique<TarnApp>(std::vector<std::string>{"tarnwick"}, std::move(parts));
    }

    testing::TempDir home_;
    std::unique_ptr<testing::AppProcess> trayer_;
    std::shared_ptr<ManualMotionClock> clock_ = std::make_shared<ManualMotionClock>(1000);
    bool reduceMotion_ = false;
    std::unique_ptr<TarnApp> app_;
};

TEST_F(TrayIntegration, TheItemDocksGrowsAndGoesWithThePreference) {
    app_->start();
    ASSERT_TRUE(waitUntil([] { return dockedIcon() != nullptr; })) << "the tray item did not appear";
    QWidget* icon = dockedIcon();
    ASSERT_TRUE(waitUntil([&] { return icon->mapToGlobal(QPoint(0, 0)).y() < 32; }))
        << "the icon is not inside the tray's bar";

    // A screen reader names the docked icon by the icon's description.
    auto named = [&] { return QAccessible::queryAccessibleInterface(icon)->text(QAccessible::Name).toStdString(); };
    auto copy = [](const char* key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); };
    EXPECT_EQ(named(), copy("common.app_name") + ", " + copy("sender.panel.ready"));

    // A fake session reaching streaming grows the mascot over about 1,060 ms.
    const QImage bare = icon->grab().toImage();
    app_->service.sessionPhases.set({PanelPhase::connecting});
    app_->service.sessionPhases.set({PanelPhase::streaming});
    auto& controller = app_->statusController();
    EXPECT_TRUE(controller.animating());
    clock_->advance(1000, 1000.0 / 30);
    EXPECT_TRUE(controller.animating()) << "still growing at 1,000 ms";
    clock_->advance(100, 1000.0 / 30);
    EXPECT_FALSE(controller.animating()) << "grown by 1,100 ms";
    EXPECT_EQ(controller.pose(), MenuBarWickPose::rest(true));
    QApplication::processEvents();
    EXPECT_NE(icon->grab().toImage(), bare) << "the docked icon shows the grown mascot";
    EXPECT_EQ(named(), copy("common.app_name") + ", " + copy("sender.panel.live"));

    // With reduce motion it takes 240 ms.
    app_->service.sessionPhases.set({});
    clock_->advance(400, 1000.0 / 30);
    reduceMotion_ = true;
    app_->service.sessionPhases.set({PanelPhase::streaming});
    clock_->advance(200, 1000.0 / 30);
    EXPECT_TRUE(controller.animating());
    clock_->advance(60, 1000.0 / 30);
    EXPECT_FALSE(controller.animating());

    app_->service.showsMenuBarIcon.set(false);
    EXPECT_TRUE(waitUntil([] { return dockedIcon() == nullptr; })) << "the item stays after the preference went off";

    app_->handleOpenURL("tarnwick://panel");
    EXPECT_TRUE(waitUntil([] { return visibleWindow("tarnwick-panel") != nullptr; })) << "no panel";
    EXPECT_TRUE(waitUntil([] { return dockedIcon() != nullptr; })) << "no temporary item under the panel";
    visibleWindow("tarnwick-panel")->close();
    EXPECT_TRUE(waitUntil([] { return dockedIcon() == nullptr; })) << "the temporary item outlived its panel";

    // A panel the toolkit only hides is gone as well, and the route opens a new one.
    app_->handleOpenURL("tarnwick://panel");
    ASSERT_TRUE(waitUntil([] { return visibleWindow("tarnwick-panel") != nullptr; }));
    visibleWindow("tarnwick-panel")->hide();
    EXPECT_TRUE(waitUntil([] { return dockedIcon() == nullptr; })) << "a hidden panel kept its temporary item";
    app_->handleOpenURL("tarnwick://panel");
    EXPECT_TRUE(waitUntil([] { return visibleWindow("tarnwick-panel") != nullptr; })) << "no panel after a hidden one";
}

// The docked icon's tooltip, whatever its lines hold, shows them as they are
// written and loads no picture they name; a screen reader reads them as its
// description, and names it by the icon's.
TEST_F(TrayIntegration, TheDockedIconsTooltipShowsItsLinesAsWritten) {
    testing::MarkupName markup;
    ASSERT_TRUE(markup.ready()) << "no named pipe";
    auto item = makeTrayStatusItem([] { return new QWidget; });
    item->install([] {});
    StatusItemPort::Icon look;
    look.accessibleDescription = "Tarnwick, live";
    item->setIcon(look);
    const std::string tooltip = markup.name() + "\nlinked";
    item->setToolTip(tooltip);
    ASSERT_TRUE(waitUntil([] { return dockedIcon() != nullptr; })) << "the tray item did not appear";
    QWidget* icon = dockedIcon();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(icon);
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(), "Tarnwick, live");
    EXPECT_EQ(face->text(QAccessible::Description).toStdString(), tooltip);
    QLabel* tip = testing::restPointerOn(icon);
    ASSERT_NE(tip, nullptr) << "no tooltip over the docked icon";
    EXPECT_EQ(testing::toolTipWords(tip->text()).toStdString(), tooltip);
    QToolTip::hideText();
    EXPECT_FALSE(markup.opened()) << "a picture the tooltip names was loaded";
    EXPECT_TRUE(markup.unreadNow());
}

// The panel opens under the tray's bar, inside the screen, 300 wide, with
// a row for the session the service lists.
TEST_F(TrayIntegration, ThePanelOpensUnderTheItemWithTheSessionsRows) {
    app_->service.panelSessions = [](DisplaySenderLanguage) {
        PanelSession row;
        row.id = "s1";
        row.name = "Den iMac";
        row.phase = PanelPhase::streaming;
        row.subtitle = "5K 60 Hz";
        return std::vector<PanelSession>{row};
    };
    app_->start();
    ASSERT_TRUE(waitUntil([] { return dockedIcon() != nullptr; })) << "the tray item did not appear";
    QWidget* icon = dockedIcon();
    ASSERT_TRUE(waitUntil([&] { return icon->mapToGlobal(QPoint(0, 0)).y() < 32; }));
    app_->handleOpenURL("tarnwick://panel");
    ASSERT_TRUE(waitUntil([] { return visibleWindow("tarnwick-panel") != nullptr; })) << "no panel";
    QWidget* panel = visibleWindow("tarnwick-panel");
    // Near the item: the tray reports a freshly docked item's place late,
    // so only the row of the bar is checked here.
    EXPECT_LT(panel->geometry().top(), 80) << "the panel is not under the tray's bar";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(panel->frameGeometry())) << "the panel leaves the screen";
    EXPECT_EQ(panel->width(), 300);
    std::vector<std::string> names;
    for (auto* label : panel->findChildren<QLabel*>("panel.row.name")) names.push_back(label->text().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Den iMac"}));
    QApplication::processEvents();
    const auto file = testing::inBuild("tests/app") / "panel-under-tray.png";
    EXPECT_TRUE(panel->grab().save(QString::fromStdString(file.string())));
}

// A grab takes the keyboard from the focused window, and Qt waits a moment
// for it to come back before it takes the app to be left and puts its popups
// away. The panel is asked for in that moment, and the main thread is then
// busy past the wait's end, as on a loaded machine: the panel still opens and
// stays open.
TEST_F(TrayIntegration, APanelAskedForJustAfterAGrabTookTheKeyboardStaysOpen) {
    app_->start();
    ASSERT_TRUE(waitUntil([] { return dockedIcon() != nullptr; })) << "the tray item did not appear";
    QWidget window;
    window.resize(240, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }))
        << "the app's window never had the keyboard focus";

    FocusOuts outs;
    KeyboardGrab relay(server().display());
    ASSERT_TRUE(relay.held()) << "the keyboard could not be grabbed";
    ASSERT_TRUE(waitUntil([&] { return outs.count > 0; })) << "the grab took no focus from the window";
    app_->handleOpenURL("tarnwick://panel");
    std::this_thread::sleep_for(300ms);
    waitUntil([] { return false; }, 1s);
    EXPECT_NE(visibleWindow("tarnwick-panel"), nullptr) << "the panel was put away as Qt took the app to be left";
}

}  // namespace
}  // namespace tarnwick
