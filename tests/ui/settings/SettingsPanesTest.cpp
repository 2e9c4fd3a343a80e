/*
 * Drives the General and Advanced panes as a user would, with scripted preferences standing behind
 * them. Clicks go in as mouse events, and the scripted source records each setter call in order.
 * Changes in the other direction are made on the preferences, announced with changed() and picked
 * up once the event queue is flushed. Rows are found by their localization key, which keeps the
 * lookup independent of the language shown. The panes live inside a MotionWindow that must outlast
 * every pointer taken from them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/settings/SettingsQtApp.hpp"
#include "ui/settings/qt/AdvancedPane.hpp"
#include "ui/settings/qt/GeneralPane.hpp"
#include "ui/settings/qt/SettingsForm.hpp"

namespace tarnwick {
namespace {

using testing::ensureSettingsQtApplication;
using testing::flushSettingsEvents;
using testing::ScriptedPreferences;
using testing::settingsText;

// Sends a press and a release at the widget's centre, since a switch needs the pair to count as a
// click. Both are delivered before this returns, but anything the pane queues in response still
// needs a flush. The events go straight to the widget, so it need not be shown, and a disabled
// widget ignores them.
void click(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// The key serves as the row's object name. Where a row might be absent, the tests check for null
// before using it.
SettingsToggleRow* toggleRow(QWidget* pane, const char* key) { return testing::childOf<SettingsToggleRow>(pane, key); }

// Holds what a pane is built from. A test declares it before the pane's window, so the window and
// the pane are destroyed first and the pane never outlives its preferences.
struct PaneFixture {
    ScriptedPreferences prefs;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>();
    // Runs ahead of any pane, because the Qt application must exist before the first widget.
    PaneFixture() { ensureSettingsQtApplication(); }
    // The window becomes the pane's owner, so the caller has to keep the returned pointer for as
    // long as it uses the pane. It is laid out but not shown, and always light.
    std::unique_ptr<MotionWindow> window(QWidget* pane) {
        auto w = std::make_unique<MotionWindow>(pane, testing::settingsWindowSources(clock, KitAppearance::light));
        w->adjustSize();
        return w;
    }
};

TEST(GeneralPaneTest, EmptySettingsShowTheDefaultsAndTheUpdateRowsStayDisabled) {
    for (bool loginItem : {false, true}) {
        PaneFixture f;
        // Set before the pane is built, so the pane reads it as its starting state and no change
        // has to be announced.
        f.prefs.openAtLogin = loginItem;  // as the autostart entry stands
        auto* pane = new GeneralPane(f.prefs.source(), f.defaults, 600);
        auto window = f.window(pane);
        // Only the login row depends on the loop; the other rows must show the same defaults both
        // times. The automatic check is off because there is no updater behind it.
        const struct {
            const char* key;
            bool on;
        } expected[] = {{"sender.v4.open_at_login", loginItem}, {"sender.v4.show_menu_bar", true},
                        {"sender.v4.connect_on_cable", true},   {"sender.v4.keep_awake", false},
                        {"sender.v4.reconnect_after_wake", true}, {"sender.v4.show_garden", true},
                        {"sender.v4.check_automatically", false}};
        for (const auto& e : expected) {
            auto* row = toggleRow(pane, e.key);
            ASSERT_NE(row, nullptr) << e.key;
            EXPECT_EQ(row->isOn(), e.on) << e.key;
            EXPECT_EQ(row->toggle()->accessibleName().toStdString(), settingsText(e.key));
        }
        EXPECT_FALSE(toggleRow(pane, "sender.v4.check_automatically")->toggle()->isEnabled());
        // An ordinary row next to the disabled one, proving that the pane as a whole is not
        // disabled.
        EXPECT_TRUE(toggleRow(pane, "sender.v4.keep_awake")->toggle()->isEnabled());
        auto* checkNow = pane->findChild<QPushButton*>("sender.settings.check_now");
        ASSERT_NE(checkNow, nullptr);
        EXPECT_FALSE(checkNow->isEnabled());
        auto* version = testing::childOf<SettingsRow>(pane, "settings.general.version");
        ASSERT_NE(version, nullptr);
        EXPECT_TRUE(version->title().contains("1.0.2")) << version->title().toStdString();
        EXPECT_EQ(version->detail(), std::nullopt) << "no last-check line";
        // A press on the disabled switch changes nothing.
        click(toggleRow(pane, "sender.v4.check_automatically")->toggle());
        EXPECT_FALSE(toggleRow(pane, "sender.v4.check_automatically")->isOn());
    }
}

TEST(GeneralPaneTest, TheCheckNowButtonTakesTheWindowsAppearance) {
    for (KitAppearance appearance : {KitAppearance::light, KitAppearance::dark}) {
        PaneFixture f;
        auto* pane = new GeneralPane(f.prefs.source(), f.defaults, 600);
        // Built by hand because the fixture's helper is fixed to the light appearance.
        auto w = std::make_unique<MotionWindow>(pane, testing::settingsWindowSources(f.clock, appearance));
        w->adjustSize();
        w->show();
        // Lets the events that follow showing the window arrive, so the palette is in its final
        // state before it is read.
        flushSettingsEvents();
        auto* checkNow = pane->findChild<QPushButton*>("sender.settings.check_now");
        ASSERT_NE(checkNow, nullptr);
        const bool dark = appearance == KitAppearance::dark;
        const QColor face = dark ? QColor(0x4A, 0x47, 0x44) : QColor(0xFF, 0xFF, 0xFF);
        // Reads the disabled colour group, because with no updater the button is disabled and is
        // painted from that group.
        EXPECT_EQ(checkNow->palette().color(QPalette::Disabled, QPalette::Button), face);
        // The middle of the button's face, left of its words, is the control colour (or near it: a shaded bevel).
        const QImage picture = checkNow->grab().toImage();
        testing::saveSettingsPicture(picture, std::string("check-now-") + (dark ? "dark" : "light"));
        // Five pixels in from the left at half height lands on the face, clear of the text. Only
        // dark against light is compared, because the style may shade the face away from its
        // palette colour.
        const QColor probe = picture.pixelColor(5, picture.height() / 2);
        EXPECT_EQ(qGray(probe.rgb()) < 128, dark) << probe.name().toStdString();
    }
}

TEST(GeneralPaneTest, SwitchesWriteThroughTheSettersAndARefusedLoginWriteTurnsBack) {
    PaneFixture f;
    // Makes the login setter refuse, so its switch must fall back to the real state after the
    // click.
    f.prefs.loginWriteFails = true;
    auto* pane = new GeneralPane(f.prefs.source(), f.defaults, 600);
    auto window = f.window(pane);
    click(toggleRow(pane, "sender.v4.keep_awake")->toggle());
    click(toggleRow(pane, "sender.v4.show_menu_bar")->toggle());
    click(toggleRow(pane, "sender.v4.open_at_login")->toggle());
    flushSettingsEvents();
    // Each call carries the opposite of the row's default: keep awake goes from off to 1 and the
    // menu bar from on to 0. The login attempt is recorded even though it is refused, so the pane
    // did try to write it.
    EXPECT_EQ(f.prefs.calls, (std::vector<std::string>{"keep_awake=1", "show_menu_bar=0", "open_at_login=1"}));
    EXPECT_TRUE(toggleRow(pane, "sender.v4.keep_awake")->isOn());
    EXPECT_FALSE(toggleRow(pane, "sender.v4.open_at_login")->isOn()) << "the switch follows the real status";
    // The garden switch is the pane's own setting.
    click(toggleRow(pane, "sender.v4.show_garden")->toggle());
    // The garden switch writes straight to the defaults store rather than through the scripted
    // preferences.
    EXPECT_EQ(f.defaults->storedBool(GeneralPaneValues::kShowGardenKey), false);
    // A change made elsewhere shows here.
    f.prefs.autoConnectOnCable = false;
    // Assigning the value alone tells the pane nothing; this announces it, and the flush
    // afterwards lets the pane update.
    f.prefs.changed();
    flushSettingsEvents();
    EXPECT_FALSE(toggleRow(pane, "sender.v4.connect_on_cable")->isOn());
}

TEST(GeneralPaneTest, ALanguageChangeLaysThePaneOutInTheNewLanguage) {
    PaneFixture f;
    auto* pane = new GeneralPane(f.prefs.source(), f.defaults, 600);
    auto window = f.window(pane);
    f.prefs.language = DisplaySenderLanguage::italian;
    f.prefs.changed();
    flushSettingsEvents();
    // Looked up only after the change, so the test does not depend on the old row widgets
    // surviving the new layout.
    auto* row = toggleRow(pane, "sender.v4.keep_awake");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title().toStdString(),
              LocalizationStore::shared().text("sender.v4.keep_awake", DisplaySenderLanguage::italian));
}

TEST(AdvancedPaneTest, WithoutSessionsOnlyTheLoggingRow) {
    PaneFixture f;
    auto* pane = new AdvancedPane(f.prefs.source(), 600);
    auto window = f.window(pane);
    const auto rows = testing::childrenOf<SettingsRow>(pane);
    // With no sessions the add-on section contributes no row at all, so a single row is left to
    // find.
    ASSERT_EQ(rows.size(), 1u);
    auto* logging = toggleRow(pane, "sender.v4.detailed_logging");
    ASSERT_NE(logging, nullptr);
    EXPECT_EQ(logging->toggle()->accessibleName().toStdString(), settingsText("sender.v4.detailed_logging"));
    EXPECT_EQ(logging->toggle()->accessibleDescription().toStdString(), settingsText("sender.v4.detailed_logging_detail"));
    EXPECT_EQ(pane->findChild<QWidget*>("sender.settings.add_ons"), nullptr);
    click(logging->toggle());
    // A single entry shows that the one click was written once, with the switch going from off to
    // on.
    EXPECT_EQ(f.prefs.calls, std::vector<std::string>{"detailed_logging=1"});
}

// Follows one pane through three states: a reported version, a report without a version, and no
// sessions. The pane is never rebuilt by the test; each step changes the preferences, announces it
// and flushes.
TEST(AdvancedPaneTest, TheAddOnRowFollowsTheSessionThatReportsHalvane) {
    PaneFixture f;
    f.prefs.sessions = {{false, std::nullopt}, {true, "2.1.0"}};
    auto* pane = new AdvancedPane(f.prefs.source(), 600);
    auto window = f.window(pane);
    // Collects the titles of the add-on rows that would be visible if the pane were. The window is
    // never shown, so a plain visibility test would be false for every row; asking relative to the
    // pane still leaves out hidden ones.
    auto titles = [&] {
        std::vector<std::string> out;
        for (auto* row : testing::childrenOf<SettingsRow>(pane))
            if (row->objectName().startsWith("settings.addOn.") && row->isVisibleTo(pane)) out.push_back(row->title().toStdString());
        return out;
    };
    EXPECT_EQ(titles(), std::vector<std::string>{"Halvane 2.1.0"});
    ASSERT_NE(pane->findChild<QWidget*>("HalvaneIcon"), nullptr);
    // Kept for the last check, which needs the height from while the section was present.
    const int withHeight = pane->sizeHint().height();
    // The session still reports Halvane, so the row stays and only loses the version from its
    // title.
    f.prefs.sessions[1].receiverHalvaneVersion = std::nullopt;  // a version that was not accepted
    f.prefs.changed();
    flushSettingsEvents();
    EXPECT_EQ(titles(), std::vector<std::string>{"Halvane"});
    f.prefs.sessions = {};
    f.prefs.changed();
    flushSettingsEvents();
    EXPECT_TRUE(titles().empty());
    // Compares size hints because the window is not resized here; hiding the row while keeping its
    // space would fail.
    EXPECT_LT(pane->sizeHint().height(), withHeight) << "the pane shrinks with the section";
}

}  // namespace
}  // namespace tarnwick
