/*
 * Builds settings forms inside a MotionWindow and checks them by geometry, by the colours of
 * single pixels and by the state of their rows. A manual clock drives all animation, so a test
 * decides exactly how far a detail swap has run before it looks. The colour tests share one
 * fixture form, while the detail tests put a lone row in a window of fixed size. Widgets handed to
 * a window belong to it, so the raw pointers held here are only valid while that window lives.
 */
#include "ui/settings/qt/SettingsForm.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "kit/qt/MotionWidgets.hpp"
#include "tests/ui/settings/SettingsQtApp.hpp"

namespace tarnwick {
namespace {

using testing::ensureSettingsQtApplication;
using testing::settingsWindowSources;

// The form and group colours expected for one appearance; exact values, because the pixels are
// compared for equality.
struct Look {
    KitAppearance appearance;
    QColor form, group;
};

// A form of one untitled group with two rows and a titled group of one row.
struct FormFixture {
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>();
    // These three are plain views into the widget tree. The window below owns the tree once it has
    // been built, so nothing here deletes them.
    SettingsForm* form = nullptr;
    SettingsGroup* group = nullptr;
    SettingsToggleRow* first = nullptr;
    // Declared last, so it is destroyed first and takes the widgets down while the fixture's clock
    // still exists.
    std::unique_ptr<MotionWindow> window;

    explicit FormFixture(KitAppearance appearance) {
        // Must run before the first widget is created, since Qt needs its application object by
        // then.
        ensureSettingsQtApplication();
        form = new SettingsForm(600);
        group = new SettingsGroup;
        // The row is kept in a member as it is added, because the divider test needs its geometry
        // later.
        group->addRow(first = new SettingsToggleRow("Keep this computer awake", std::nullopt, false, nullptr));
        group->addRow(new SettingsToggleRow("Reconnect after wake", QString("After sleep"), true, nullptr));
        form->add(new SettingsSection(std::nullopt, group));
        auto* second = new SettingsGroup;
        second->addRow(new SettingsRow({nullptr, "Tarnwick 1.0.2", std::nullopt, nullptr, nullptr}));
        form->add(new SettingsSection(QString("Updates"), second));
        window = std::make_unique<MotionWindow>(form, settingsWindowSources(clock, appearance));
        // Gives the window its final size, so that rows have real positions before a test maps
        // points or takes a picture.
        window->adjustSize();
    }
    QImage picture() const { return window->grab().toImage(); }
    // Turns a point inside a widget into a position in the picture, so the checks can be written
    // relative to the group. With the group at (24, 20), its point (40, 12) is picture pixel (64,
    // 32).
    QPoint inWindow(QWidget* w, QPoint p) const { return w->mapTo(window.get(), p); }
};

TEST(SettingsFormTest, FormAndGroupColoursCornersAndDividersInBothAppearances) {
    const Look looks[] = {{KitAppearance::light, QColor(0xF4, 0xF2, 0xEF), QColor(0xFF, 0xFF, 0xFF)},
                          {KitAppearance::dark, QColor(0x1E, 0x1D, 0x1B), QColor(0x2A, 0x28, 0x26)}};
    for (const auto& look : looks) {
        FormFixture f(look.appearance);
        const QImage image = f.picture();
        const char* name = look.appearance == KitAppearance::light ? "light" : "dark";
        EXPECT_EQ(image.width(), 600) << name;
        // The last row is height - 1, so height - 9 lies 8 rows above it, matching the 8 columns
        // in from the left.
        EXPECT_EQ(image.pixelColor(8, image.height() - 9), look.form) << name << ": 8 in from the lower left";
        // The group's box: 24 in from the left and 20 down.
        EXPECT_EQ(f.group->mapTo(f.window.get(), QPoint(0, 0)), QPoint(24, 20)) << name;
        EXPECT_EQ(image.pixelColor(f.inWindow(f.group, QPoint(40, 12))), look.group) << name;
        // Rounded by 10: the very corner shows the form, 10 in shows the group.
        EXPECT_EQ(image.pixelColor(f.inWindow(f.group, QPoint(0, 0))), look.form) << name;
        EXPECT_EQ(image.pixelColor(f.inWindow(f.group, QPoint(10, 10))), look.group) << name;
        // The divider under the first row: plain group colour within 14 of the edges, a hairline beyond.
        const int dividerY = f.first->geometry().bottom() + 1;
        // In Qt, bottom() is the last row inside a rectangle, so the divider is one below it: a
        // row from 0 to 39 gives 40. The samples at 7 from either edge fall in the middle of the
        // 14 wide inset.
        const QColor inset = image.pixelColor(f.inWindow(f.group, QPoint(7, dividerY)));
        const QColor line = image.pixelColor(f.inWindow(f.group, QPoint(100, dividerY)));
        const QColor inset2 = image.pixelColor(f.inWindow(f.group, QPoint(f.group->width() - 7, dividerY)));
        EXPECT_EQ(inset, look.group) << name;
        EXPECT_EQ(inset2, look.group) << name;
        // Together with the next check this brackets the line: it must differ from the group
        // colour, yet by less than 24 in red, so it is visible but faint in both appearances.
        EXPECT_NE(line, look.group) << name;
        EXPECT_LT(std::abs(line.red() - look.group.red()), 24) << name << ": a faint hairline";
        testing::saveSettingsPicture(image, std::string("form-") + name);
    }
}

TEST(SettingsFormTest, RowsAreAtLeast40HighAndAToggleRowReadsItsTitleAndDetail) {
    FormFixture f(KitAppearance::light);
    // Toggle rows are settings rows too, so this covers all three rows of the fixture.
    for (auto* row : testing::childrenOf<SettingsRow>(f.form)) EXPECT_GE(row->height(), SettingsRow::kMinimumHeight);
    const auto rows = testing::childrenOf<SettingsToggleRow>(f.form);
    // Stops the test before the indexing below if a row is missing.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->toggle()->accessibleName(), "Keep this computer awake");
    // A row without a detail gives an empty description rather than repeating its title.
    EXPECT_EQ(rows[0]->toggle()->accessibleDescription(), "");
    EXPECT_EQ(rows[1]->toggle()->accessibleName(), "Reconnect after wake");
    EXPECT_EQ(rows[1]->toggle()->accessibleDescription(), "After sleep");
    EXPECT_FALSE(rows[0]->isOn());
    EXPECT_TRUE(rows[1]->isOn());
}

TEST(SettingsFormTest, AReadyMadeDetailWinsAndANewDetailReplacesTheOldWithoutMovingTheTitle) {
    ensureSettingsQtApplication();
    auto* ready = new QWidget;
    // Given both a text and a ready-made widget, the row shows the widget and reports no text
    // detail. It also becomes the widget's parent, so the widget is deleted along with the row.
    SettingsRow both({nullptr, "Title", QString("plain detail"), ready, nullptr});
    EXPECT_EQ(both.detail(), std::nullopt) << "the ready-made detail is shown instead";
    EXPECT_EQ(ready->parentWidget(), &both);

    auto clock = std::make_shared<ManualMotionClock>();
    auto* row = new SettingsRow({nullptr, "Tarnwick 1.0.2", QString("Last checked yesterday"), nullptr, nullptr});
    MotionWindow window(row, testing::settingsWindowSources(clock, KitAppearance::light));
    window.resize(600, 60);
    window.show();
    auto* title = row->findChild<QWidget*>("settings.row.title");
    // Taken after the window is sized and shown, so it is the settled position. Any later
    // difference can then only come from the new detail.
    const QRect before = title->geometry();
    row->setDetail("Last checked today");
    // Looks 100 ms after the change, so a title that shifted while the details were changing over
    // would be caught too.
    clock->advance(100);
    EXPECT_EQ(row->detail(), QString("Last checked today"));
    EXPECT_EQ(title->geometry(), before);
}

TEST(SettingsFormTest, ANewDetailSwapsInWithTheKitMoveOnTheWindowClockAndAtOnceWhereMotionIsOff) {
    ensureSettingsQtApplication();
    // Reduced motion does not skip the swap: the same timing and opacities are expected with it on
    // and off.
    for (bool reduce : {false, true}) {
        auto clock = std::make_shared<ManualMotionClock>();
        auto* row = new SettingsRow({nullptr, "Tarnwick 1.0.2", QString("Last checked yesterday"), nullptr, nullptr});
        MotionWindow window(row, testing::settingsWindowSources(clock, KitAppearance::light, reduce));
        window.resize(600, 60);
        window.show();
        // Found by object name and then cast to its real type, because the opacities are not part
        // of QWidget.
        auto* detail = dynamic_cast<SettingsDetailText*>(row->findChild<QWidget*>("settings.row.detail"));
        ASSERT_NE(detail, nullptr);
        EXPECT_FALSE(detail->isSwapping());
        row->setDetail("Last checked today");
        // The swap starts within setDetail itself, before the clock has moved.
        EXPECT_TRUE(detail->isSwapping()) << "reduce " << reduce;
        clock->advance(70);  // the old line is leaving, the new one waits out its 60 ms delay
        // At 70 ms the old line is partly faded, neither untouched nor gone. The new line is only
        // 10 ms past its 60 ms delay, so it must still be under half opacity.
        EXPECT_GT(detail->leavingOpacity(), 0.0);
        EXPECT_LT(detail->leavingOpacity(), 1.0);
        EXPECT_LT(detail->arrivingOpacity(), 0.5);
        // Paints the widget while both lines are present, so drawing in the middle of a swap is
        // exercised as well.
        const QImage mid = detail->grab().toImage();
        EXPECT_FALSE(mid.isNull());
        // Brings the total to 470 ms, by which time the swap has to be over and the new line fully
        // opaque.
        clock->advance(400);
        EXPECT_FALSE(detail->isSwapping());
        EXPECT_EQ(detail->arrivingOpacity(), 1.0);
        EXPECT_EQ(detail->text(), QString("Last checked today"));
    }
    // On a window streamed to the iMac the new line is there at once.
    auto clock = std::make_shared<ManualMotionClock>();
    auto* row = new SettingsRow({nullptr, "Tarnwick 1.0.2", QString("Last checked yesterday"), nullptr, nullptr});
    auto sources = testing::settingsWindowSources(clock, KitAppearance::light);
    // The list of streamed screens and the id reported for any screen are both 1, so the window
    // counts as being on a streamed screen wherever Qt puts it.
    sources.streamedScreens = [] { return std::set<uint32_t>{1}; };
    sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(1); };
    MotionWindow window(row, sources);
    window.resize(600, 60);
    window.show();
    // The window learns that it is streamed only as events are processed. The detail must not
    // change before that, or the swap would still be animated.
    ASSERT_TRUE(testing::processSettingsEventsUntil([&] { return window.context().streamedWindow; }));
    row->setDetail("Last checked today");
    auto* detail = dynamic_cast<SettingsDetailText*>(row->findChild<QWidget*>("settings.row.detail"));
    // Checked without moving the clock, so the new text cannot have come from a finished
    // animation.
    EXPECT_FALSE(detail->isSwapping());
    EXPECT_EQ(detail->text(), QString("Last checked today"));
}

}  // namespace
}  // namespace tarnwick
