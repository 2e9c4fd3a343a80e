/*
 * Drives the real settings window offscreen and checks its tabs, size, fades, accessibility,
 * language and colours. ViewFixture joins scripted preferences, an ephemeral store and a manual
 * clock, and open() builds the window from them. A test then changes something by a click, a key
 * or a preference, flushes the queued events so the view can catch up, and reads the result. Fades
 * move only when the test advances the clock, so their checks don't depend on the machine's speed.
 */
#include "ui/settings/qt/SettingsView.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/KitPaint.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/kit/TextsSpoken.hpp"
#include "tests/support/KeyPresses.hpp"
#include "tests/ui/settings/SettingsQtApp.hpp"
#include "ui/settings/qt/AdvancedPane.hpp"
#include "ui/settings/qt/GeneralPane.hpp"
#include "ui/settings/qt/SettingsForm.hpp"

namespace tarnwick {
namespace {

using testing::ensureSettingsQtApplication;
using testing::flushSettingsEvents;
using testing::ScriptedPreferences;

std::string text(const char* key, DisplaySenderLanguage language = DisplaySenderLanguage::english) {
    return LocalizationStore::shared().text(key, language);
}

// Members are destroyed in reverse order, so the window goes before the preferences that its
// source closures point into.
struct ViewFixture {
    ScriptedPreferences prefs;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>();
    std::shared_ptr<SettingsRequests> requests;
    std::unique_ptr<MotionWindow> window;

    explicit ViewFixture(std::optional<std::string> stored = std::nullopt) {
        ensureSettingsQtApplication();
        // The word has to be in the store before SettingsRequests is built, since that is where
        // the first pane comes from.
        if (stored) defaults->set(SettingsRequests::kSelectedPaneKey, *stored);
        requests = std::make_shared<SettingsRequests>(defaults);
    }
    // Opens the window and lets its content finish fading in.
    SettingsView* open(KitAppearance appearance = KitAppearance::light, bool reduceMotion = false,
                       double settleMs = 250) {
        // The callback is handed over here, so a test sets onSetupReset before open(). Preference
        // fields are read through closures and may change later, followed by prefs.changed().
        window.reset(makeSettingsWindow({prefs.source(), defaults, requests, onSetupReset},
                                        testing::settingsWindowSources(clock, appearance, reduceMotion)));
        window->show();
        flushSettingsEvents();
        // The default 250 ms carries the 200 ms fade past its end, while 0 leaves the content at
        // the start of it.
        clock->advance(settleMs);
        // The view belongs to the window: the pointer is good until the fixture ends or open() is
        // called again.
        return testing::childOf<SettingsView>(window.get());
    }
    // Left empty, it means that no setup reset is offered, and the window then has no reset
    // button.
    std::function<void()> onSetupReset;
};

TEST(SettingsViewTest, TheStoredPaneOpensAndEachTabChoiceIsStoredAndRetitlesTheWindow) {
    ViewFixture f("advanced");
    SettingsView* view = f.open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownTab(), SettingsTab::advanced);
    // The pane's type is checked besides the tab, so a tab that changes without its content would
    // fail.
    EXPECT_NE(dynamic_cast<AdvancedPane*>(view->pane()), nullptr);
    EXPECT_EQ(f.window->windowTitle().toStdString(), text("sender.settings.advanced"));
    EXPECT_TRUE(view->tabButton(SettingsTab::advanced)->isChecked());

    view->tabButton(SettingsTab::general)->click();
    // The flush also carries out deferred deletions, without which a replaced pane could still be
    // found among the view's children.
    flushSettingsEvents();
    EXPECT_EQ(view->shownTab(), SettingsTab::general);
    EXPECT_NE(dynamic_cast<GeneralPane*>(view->pane()), nullptr);
    EXPECT_TRUE(view->tabButton(SettingsTab::general)->isChecked());
    EXPECT_FALSE(view->tabButton(SettingsTab::advanced)->isChecked());
    EXPECT_EQ(f.defaults->stringForKey(SettingsRequests::kSelectedPaneKey), "general");
    EXPECT_EQ(f.window->windowTitle().toStdString(), text("sender.settings.general"));
    EXPECT_EQ(testing::childrenOf<GeneralPane>(view).size(), 1u) << "the old pane went";

    // A caller choosing the pane while the window is open (a window route).
    f.requests->selected.set(SettingsTab::advanced);
    flushSettingsEvents();
    EXPECT_EQ(view->shownTab(), SettingsTab::advanced);
}

// A screen reader reads the panes' buttons as page tabs of one tab list, the
// shown pane's tab selected; a tab's press (the first action) shows its pane
// as a click does; Tab reaches both tabs and Space shows the pane of the one
// under the focus.
TEST(SettingsViewTest, TheTabsArePageTabsWhosePressAndSpaceShowTheirPane) {
    ViewFixture f;
    // Not used by name again: it only has to live as long as the key presses below.
    KeyboardNavigation keys;
    SettingsView* view = f.open();
    // Qt owns and caches these interfaces, so the test doesn't delete them. Their buttons outlast
    // a change of pane, and the same pointers are read again after it.
    QAccessibleInterface* general = QAccessible::queryAccessibleInterface(view->tabButton(SettingsTab::general));
    QAccessibleInterface* advanced = QAccessible::queryAccessibleInterface(view->tabButton(SettingsTab::advanced));
    EXPECT_EQ(general->role(), QAccessible::PageTab);
    EXPECT_EQ(general->parent()->role(), QAccessible::PageTabList);
    EXPECT_EQ(advanced->text(QAccessible::Name).toStdString(), text("sender.settings.advanced"));
    EXPECT_TRUE(general->state().selected);
    EXPECT_FALSE(advanced->state().selected);
    EXPECT_TRUE(advanced->state().focusable);
    // The action is run through the accessibility interface, not by click(), so this covers the
    // path a screen reader takes.
    advanced->actionInterface()->doAction(advanced->actionInterface()->actionNames().value(0));
    flushSettingsEvents();
    EXPECT_EQ(view->shownTab(), SettingsTab::advanced);
    EXPECT_NE(dynamic_cast<AdvancedPane*>(view->pane()), nullptr);
    EXPECT_TRUE(advanced->state().selected);
    EXPECT_FALSE(general->state().selected);

    testing::showActive(f.window.get());
    // Focus starts on the advanced tab, whose pane is showing, so one step back lands on general
    // and Space has a visible change to make.
    view->tabButton(SettingsTab::advanced)->setFocus(Qt::OtherFocusReason);
    testing::pressBacktab(f.window.get());
    // An assertion, because with the focus elsewhere the Space below would press some other
    // control.
    ASSERT_EQ(f.window->focusWidget(), view->tabButton(SettingsTab::general));
    testing::pressKey(f.window.get(), Qt::Key_Space);
    flushSettingsEvents();
    EXPECT_EQ(view->shownTab(), SettingsTab::general);
}

TEST(SettingsViewTest, TheWindowIs600WideAsHighAsItsPaneWithoutMinimiseOrMaximise) {
    ViewFixture f;
    SettingsView* view = f.open();
    const Qt::WindowFlags flags = f.window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum pin the width, so the user can't drag it, and the height check
    // further down works the same way.
    EXPECT_EQ(f.window->minimumWidth(), 600);
    EXPECT_EQ(f.window->maximumWidth(), 600);
    EXPECT_EQ(f.window->width(), 600);
    // Nothing is stored, so the window opens on general and this is that pane's height.
    const int general = f.window->height();
    view->tabButton(SettingsTab::advanced)->click();
    flushSettingsEvents();
    const int advanced = f.window->height();
    EXPECT_LT(advanced, general) << "the one-row pane is lower";
    EXPECT_EQ(f.window->minimumHeight(), f.window->maximumHeight()) << "as high as the pane, no more";
    // The Halvane section makes the pane, and the window, higher.
    f.prefs.sessions = {{true, "2.1.0"}};
    // Assigning the field alone notifies nobody; changed() makes the open window read the sessions
    // again.
    f.prefs.changed();
    flushSettingsEvents();
    EXPECT_GT(f.window->height(), advanced);
    auto* bar = f.window->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isMovable());
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST(SettingsViewTest, ALongDetailWrapsAndTheWindowGrowsToShowAllOfIt) {
    ViewFixture f("advanced");
    f.open();
    auto* detail = dynamic_cast<KitText*>(f.window->findChild<QWidget*>("settings.row.detail"));
    ASSERT_NE(detail, nullptr);
    // A wrapped text's height depends on the width it is given, so the layout may need several
    // rounds of events. The wait ends once the label is at least as high as its text needs at its
    // present width.
    ASSERT_TRUE(testing::processSettingsEventsUntil([&] { return detail->height() >= detail->heightForWidth(detail->width()); }))
        << detail->height() << " < " << detail->heightForWidth(detail->width());
    EXPECT_GT(detail->heightForWidth(detail->width()), 20) << "two lines of 11 points";
    EXPECT_EQ(f.window->height(), f.window->sizeHint().height());
}

TEST(SettingsViewTest, TheContentFadesInOver200MsAndANewPaneCrossfadesOnTheWindowClock) {
    ViewFixture f;
    // Settling for 0 ms keeps the clock where the fade begins, so the first reading is exactly 0.
    SettingsView* view = f.open(KitAppearance::light, false, 0);
    EXPECT_EQ(view->contentOpacity(), 0.0);
    f.clock->advance(100);
    EXPECT_NEAR(view->contentOpacity(), 0.5, 0.05) << "half way on the symmetric in-out curve";
    // Grabbed now because the clock only goes forward, and compared later with the finished
    // picture at the same point.
    const QImage half = f.window->grab().toImage();
    // 100 + 110 = 210 ms, just past the 200 ms fade, so the opacity must be exactly 1 and not
    // merely near it.
    f.clock->advance(110);
    EXPECT_EQ(view->contentOpacity(), 1.0);
    // Half faded, the first group's white is mixed with the form colour behind it.
    const QImage full = f.window->grab().toImage();
    auto* group = testing::childOf<SettingsGroup>(view);
    ASSERT_NE(group, nullptr);
    // The pictures are of the whole window, so the point is mapped from the group to the window.
    // It lies 8 in from the group's left edge at half its height.
    const QPoint inGroup = group->mapTo(f.window.get(), QPoint(8, group->height() / 2));
    EXPECT_EQ(full.pixelColor(inGroup), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_NE(half.pixelColor(inGroup), QColor(0xFF, 0xFF, 0xFF));

    view->tabButton(SettingsTab::advanced)->click();
    flushSettingsEvents();
    EXPECT_LT(view->paneOpacity(), 0.05) << "the new pane starts clear";
    f.clock->advance(80);
    // Wide bounds: they prove that the pane is between clear and solid after 80 ms without fixing
    // the curve. At 80 + 100 = 180 ms the crossfade has to be over.
    EXPECT_GT(view->paneOpacity(), 0.2);
    EXPECT_LT(view->paneOpacity(), 0.8);
    f.clock->advance(100);
    EXPECT_EQ(view->paneOpacity(), 1.0);
}

TEST(SettingsViewTest, UnderReduceMotionTheContentIsThereAtOnce) {
    ViewFixture f;
    SettingsView* view = f.open(KitAppearance::light, true, 0);
    // The clock has not moved at all, so full opacity here means that no fade was started.
    EXPECT_EQ(view->contentOpacity(), 1.0);
}

TEST(SettingsViewTest, TheResetRowStartsTheWalkOverOnlyWhenOffered) {
    for (bool offered : {false, true}) {
        ViewFixture f;
        int opened = 0;
        if (offered) f.onSetupReset = [&] { ++opened; };
        // Progress as a finished walk leaves it, stored before the window opens, so the reset has
        // something to remove.
        f.defaults->set("app.tarnwick.preferences.firstRunStep", 5);
        f.defaults->set("app.tarnwick.preferences.firstRunDone", true);
        f.defaults->set("app.tarnwick.preferences.setupHalvaneOffered", true);
        f.open();
        auto* reset = f.window->findChild<QPushButton*>("reset-setup");
        // Covers both passes: the button must exist when the callback is set and be absent when it
        // isn't. The pass without an offer ends right after this.
        ASSERT_EQ(reset != nullptr, offered);
        if (!reset) continue;
        EXPECT_EQ(reset->text().toStdString(), text("sender.settings.reset_setup"));
        EXPECT_EQ(reset->accessibleName(), reset->text());
        EXPECT_EQ(reset->toolTip().toStdString(), text("sender.settings.reset_setup_help"));
        EXPECT_EQ(reset->accessibleDescription(), reset->toolTip());
        reset->click();
        EXPECT_EQ(opened, 1);
        // The keys must be absent, not merely zero or false, so contains() is asked and not a
        // typed read.
        EXPECT_FALSE(f.defaults->contains("app.tarnwick.preferences.firstRunStep"));
        EXPECT_FALSE(f.defaults->contains("app.tarnwick.preferences.firstRunDone"));
        EXPECT_TRUE(f.defaults->boolForKey("app.tarnwick.preferences.setupHalvaneOffered")) << "the offers made stay";
    }
}

TEST(SettingsViewTest, TheTitleAndTabsFollowALanguageChange) {
    ViewFixture f;
    SettingsView* view = f.open();
    f.prefs.language = DisplaySenderLanguage::german;
    f.prefs.changed();
    // The words are replaced in the open window, and the same tab button is read afterwards
    // without opening it again.
    flushSettingsEvents();
    EXPECT_EQ(f.window->windowTitle().toStdString(), text("sender.settings.general", DisplaySenderLanguage::german));
    EXPECT_EQ(view->tabButton(SettingsTab::advanced)->text().toStdString(),
              text("sender.settings.advanced", DisplaySenderLanguage::german));
}

TEST(SettingsViewTest, TheTabIconIsTheGlyphInTheMiddleOf32Points) {
    ensureSettingsQtApplication();
    for (SettingsTab tab : kAllSettingsTabs) {
        const QImage icon = settingsTabIcon(tab, QColor(0, 0, 0)).pixmap(32, 32).toImage();
        // The loops below read fixed pixel positions, so a picture of another size would spoil the
        // counts or be read out of bounds.
        ASSERT_EQ(icon.size(), QSize(32, 32));
        int inside = 0, border = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool drawn = qAlpha(icon.pixel(x, y)) > 0;
                // Columns and rows 5 to 26 are the middle, 22 by 22, which leaves 5 clear on each
                // side: 32 - 27 = 5.
                const bool inMiddle = x >= 5 && x < 27 && y >= 5 && y < 27;
                (inMiddle ? inside : border) += drawn;
            }
        // A low bar out of 484 pixels: it catches an icon that came out blank, not a wrong shape.
        // Faint edge pixels count as drawn too.
        EXPECT_GT(inside, 20) << toString(tab);
        EXPECT_EQ(border, 0) << toString(tab) << ": 5 points clear on every side";
    }
}

TEST(SettingsViewTest, PicturesOfBothPanesLightAndDark) {
    for (KitAppearance appearance : {KitAppearance::light, KitAppearance::dark}) {
        for (SettingsTab tab : kAllSettingsTabs) {
            ViewFixture f(std::string(toString(tab)));
            // A session with an add-on is set before opening, so the pictures include the section
            // it brings.
            f.prefs.sessions = {{true, "2.1.0"}};
            // The default settling time matters here: in a half-faded window the colours would be
            // mixtures.
            f.open(appearance);
            const QImage image = f.window->grab().toImage();
            const bool dark = appearance == KitAppearance::dark;
            // The form's colour 8 in from the lower left corner.
            EXPECT_EQ(image.pixelColor(8, image.height() - 9), dark ? QColor(0x1E, 0x1D, 0x1B) : QColor(0xF4, 0xF2, 0xEF))
                << toString(tab);
            testing::saveSettingsPicture(image, std::string("settings-") + std::string(toString(tab)) + (dark ? "-dark" : "-light"));
        }
    }
}

// Each pane says every word it paints, with an iMac that reports its add-on
// and without one, in English and in German.
TEST(SettingsViewTest, EachPaneSaysEveryWordItPaints) {
    for (DisplaySenderLanguage language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german}) {
        for (bool addOn : {false, true}) {
            for (SettingsTab tab : kAllSettingsTabs) {
                SCOPED_TRACE(std::string(toString(tab)) + (addOn ? " with an add-on " : " ") +
                             std::string(languageCode(language)));
                ViewFixture f(std::string(toString(tab)));
                f.prefs.language = language;
                if (addOn) f.prefs.sessions = {{true, "2.1.0"}};
                // An empty body is enough to have the reset row shown, so its words are checked as
                // well.
                f.onSetupReset = [] {};
                // A full second puts the window well past its fade before the texts are gathered.
                f.open(KitAppearance::light, false, 1000);
                const auto unspoken = testing::textsNotSpoken(*f.window);
                EXPECT_TRUE(unspoken.empty()) << testing::describeAll(unspoken);
                const auto outOfOrder = testing::readingOrderBreaks(*f.window);
                EXPECT_TRUE(outOfOrder.empty()) << testing::describeAll(outOfOrder);
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
