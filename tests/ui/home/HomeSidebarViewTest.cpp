#include "ui/home/qt/HomeSidebarView.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QMenu>
#include <QToolTip>
#include <QWindow>
#include <QVBoxLayout>

#include "kit/qt/MotionHosts.hpp"
#include "tests/kit/ToolTipShown.hpp"
#include "tests/support/MarkupName.hpp"
#include "tests/ui/home/HomeWindowFixture.hpp"

namespace tarnwick {
namespace {

using testing::click;
using testing::homeText;
using testing::ScriptedHome;
using S = HomeSelection;

HomeSidebarRow* row(QWidget* window, const char* name) { return window->findChild<HomeSidebarRow*>(name); }

TEST(HomeSidebarViewTest, WithoutAReceiverOnlyTheSetUpRowAskingForTheFirstRun) {
    for (bool withSession : {false, true}) {
        ScriptedHome h;
        if (withSession) h.sessions.push_back(ScriptedHome::imac(1, "Den iMac", false, false));
        auto window = h.open();
        EXPECT_EQ(row(window.get(), "home.sidebar.thisMac")->look().detail.toStdString(),
                  homeText("sender.home.this_mac_no_imac"));
        EXPECT_EQ(h.home->sidebar()->group(1), nullptr);
        EXPECT_FALSE(window->findChild<QLabel*>("home.sidebar.setupCheck")->isVisibleTo(window.get()));
        const auto before = h.home->root().currentSelection();
        click(row(window.get(), "home.sidebar.setUp"));
        EXPECT_TRUE(h.requests->pending.get() == HomeRequests::Request(HomeRequests::FirstRun{}));
        EXPECT_TRUE(h.calls.empty());
        EXPECT_EQ(h.home->root().currentSelection(), before);  // never the selection
    }
}

TEST(HomeSidebarViewTest, GroupsRowsAndTheSetUpRowOnceAnIMacIsKnown) {
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", true), ScriptedHome::imac(2, "Attic", false)};
    h.sessions[0].line.cable = TarnHomeCable::usbA;
    auto window = h.open();
    EXPECT_EQ(row(window.get(), "home.sidebar.thisMac")->look().title, "studio");
    EXPECT_EQ(row(window.get(), "home.sidebar.thisMac")->look().detail.toStdString(),
              LocalizationStore::shared().text("sender.home.sending_to", DisplaySenderLanguage::english, {{"count", "1"}}));
    HomeSidebarView* sidebar = h.home->sidebar();
    ASSERT_NE(sidebar->group(1), nullptr);
    ASSERT_NE(sidebar->group(2), nullptr);
    // The live iMac's group stands open with its six pages; the idle one is closed.
    EXPECT_EQ(sidebar->group(1)->height(), HomeSidebarGroup::kLabelHeight + 6 * HomeSidebarGroup::kPageRowHeight);
    EXPECT_EQ(sidebar->group(2)->height(), HomeSidebarGroup::kLabelHeight);
    auto* label = sidebar->group(1)->findChild<HomeSidebarRow*>("home.sidebar.imac.label");
    EXPECT_EQ(label->look().detail.toStdString(), "Live \u00B7 " + homeText("sender.connection.usb_link"));
    EXPECT_EQ(label->look().dot, HomeStatusTone::live);
    h.clock->advance(2000, 50);  // past the dot's bloom and ring
    const QImage labelPicture = label->grab().toImage();
    const QColor dot = labelPicture.pixelColor(label->width() - 8 - 3, label->height() / 2);
    EXPECT_GT(dot.green(), dot.red() + 40) << dot.name().toStdString();
    EXPECT_TRUE(window->findChild<QLabel*>("home.sidebar.setupCheck")->isVisibleTo(window.get()));

    // A page row selects that page, the label the iMac.
    click(sidebar->group(1)->findChild<HomeSidebarRow*>("home.sidebar.page.sound"));
    EXPECT_EQ(h.home->root().currentSelection(), S::onPage(1, HomePage::sound));
    EXPECT_TRUE(sidebar->group(1)->findChild<HomeSidebarRow*>("home.sidebar.page.sound")->look().selected);
    click(label);
    EXPECT_EQ(h.home->root().currentSelection(), S::session(1));
    // The triangle toggles without choosing anything.
    click(sidebar->group(1)->findChild<QWidget*>("home.sidebar.imac.toggle"));
    EXPECT_FALSE(h.navigator->isDisclosed(1, true));
    EXPECT_EQ(h.home->root().currentSelection(), S::session(1));

    // The set-up row adds an iMac, selects it and opens its guide.
    click(row(window.get(), "home.sidebar.setUp"));
    EXPECT_EQ(h.calls, (std::vector<std::string>{"add", "guide pairing-102"}));
    EXPECT_EQ(h.home->root().currentSelection(), S::session(102));

    // Forgetting from the label's menu.
    QMenu menu;
    label->fillMenu(menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().front()->text().toStdString(), homeText("sender.button.remove_session"));
    menu.actions().front()->trigger();
    EXPECT_EQ(h.calls.back(), "forget 1");
}

// What a screen reader hears of the sidebar: each row that opens a page is
// selectable and only the shown page's row is selected (the set-up row opens
// the walk: it is no page); the triangle is a button that says whether the
// group is open and whose press opens and closes it, as its click does.
TEST(HomeSidebarViewTest, AScreenReaderHearsTheShownPageAndOpensAndClosesAGroupByItsTriangle) {
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", true)};
    auto window = h.open();
    HomeSidebarGroup* group = h.home->sidebar()->group(1);
    auto face = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    click(group->findChild<HomeSidebarRow*>("home.sidebar.page.sound"));
    std::vector<std::string> selected;
    for (HomeSidebarRow* r : window->findChildren<HomeSidebarRow*>())
        if (r->isVisibleTo(window.get()) && face(r)->state().selected) selected.push_back(r->objectName().toStdString());
    EXPECT_EQ(selected, std::vector<std::string>{"home.sidebar.page.sound"});
    EXPECT_TRUE(face(row(window.get(), "home.sidebar.thisMac"))->state().selectable);
    EXPECT_FALSE(face(row(window.get(), "home.sidebar.setUp"))->state().selectable);

    QWidget* triangle = group->findChild<QWidget*>("home.sidebar.imac.toggle");
    QAccessibleInterface* toggle = face(triangle);
    EXPECT_EQ(toggle->role(), QAccessible::Button);
    EXPECT_FALSE(toggle->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(toggle->state().expandable);
    EXPECT_TRUE(toggle->state().expanded);
    ASSERT_NE(toggle->actionInterface(), nullptr);
    const QString press = toggle->actionInterface()->actionNames().value(0);
    toggle->actionInterface()->doAction(press);
    h.clock->advance(600, 20);
    EXPECT_FALSE(h.navigator->isDisclosed(1, true));
    EXPECT_FALSE(toggle->state().expanded);
    EXPECT_EQ(group->sizeHint().height(), HomeSidebarGroup::kLabelHeight);
    EXPECT_FALSE(group->findChild<HomeSidebarRow*>("home.sidebar.page.sound")->isVisibleTo(window.get()));
    toggle->actionInterface()->doAction(press);
    h.clock->advance(600, 20);
    EXPECT_TRUE(toggle->state().expanded);
    EXPECT_TRUE(group->findChild<HomeSidebarRow*>("home.sidebar.page.sound")->isVisibleTo(window.get()));
}

// The group's height and rows at the manual clock's times.
struct GroupProbe {
    ScriptedHome& h;
    HomeSidebarGroup* group() { return h.home->sidebar()->group(1); }
    int height() {
        QApplication::processEvents();
        return group()->sizeHint().height();
    }
    void go(bool live) {
        h.sessions[0] = ScriptedHome::imac(1, "Den iMac", live);
        h.changed();
    }
};

TEST(HomeSidebarViewTest, AGroupOpensAndClosesOnTheClock) {
    constexpr int closed = HomeSidebarGroup::kLabelHeight, open = closed + 6 * HomeSidebarGroup::kPageRowHeight;
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
    auto window = h.open();
    GroupProbe g{h};
    EXPECT_EQ(g.height(), closed);

    g.go(true);  // goes live: opens on the out curve over 440 ms, the rows 17 ms later
    EXPECT_EQ(g.height(), closed);
    EXPECT_TRUE(g.group()->rowsHidden());
    h.clock->advance(20, 5);
    EXPECT_FALSE(g.group()->rowsHidden());
    h.clock->advance(200);
    EXPECT_GT(g.height(), closed + (open - closed) / 2);  // the out curve is past half way
    EXPECT_LT(g.height(), open);
    h.clock->advance(230);
    EXPECT_EQ(g.height(), open);

    g.go(false);  // stops: waits 80 ms, closes over 380 ms, the rows folded until 460 ms
    EXPECT_TRUE(g.group()->rowsHidden());
    h.clock->advance(75, 5);
    EXPECT_EQ(g.height(), open);
    h.clock->advance(390);
    EXPECT_EQ(g.height(), closed);
    EXPECT_FALSE(g.group()->rowsHidden());

    // Two quick changes: only the second's timer acts.
    g.go(true);
    h.clock->advance(5, 5);
    g.go(false);
    h.clock->advance(20, 5);
    EXPECT_TRUE(g.group()->rowsHidden());
    h.clock->advance(500);
    EXPECT_EQ(g.height(), closed);
    EXPECT_FALSE(g.group()->rowsHidden());
}

TEST(HomeSidebarViewTest, OnAStillWindowAGroupOpensAtOnce) {
    ScriptedHome h;
    h.reduceMotion = true;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
    auto window = h.open();
    GroupProbe g{h};
    g.go(true);
    EXPECT_EQ(g.height(), HomeSidebarGroup::kLabelHeight + 6 * HomeSidebarGroup::kPageRowHeight);
    // Reduced motion keeps the rows' timer.
    EXPECT_TRUE(g.group()->rowsHidden());
    h.clock->advance(20, 5);
    EXPECT_FALSE(g.group()->rowsHidden());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The selection is drawn by the sidebar's pill behind the rows, not by the row.
TEST(HomeSidebarViewTest, TheSelectedRowLiesOnTheSelectionPill) {
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", true)};
    auto window = h.open();
    HomeSidebarView* sidebar = h.home->sidebar();
    auto* label = sidebar->group(1)->findChild<HomeSidebarRow*>("home.sidebar.imac.label");
    click(label);
    h.clock->advance(2000, 50);
    ASSERT_TRUE(label->look().selected);
    const QColor accent(0x2B, 0x26, 0x22);
    const QImage picture = window->grab().toImage();
    // Right of the row's words and left of its status dot.
    const QPoint clear = label->mapTo(window.get(), QPoint(label->width() - 30, label->height() / 2));
    EXPECT_EQ(picture.pixelColor(clear), accent);
    // The row alone no longer paints it.
    const QImage rowPicture = label->grab().toImage();
    EXPECT_NE(rowPicture.pixelColor(label->width() - 30, label->height() / 2), accent);
    // Choosing This Mac moves the pill there.
    click(row(window.get(), "home.sidebar.thisMac"));
    h.clock->advance(2000, 50);
    auto* thisMac = row(window.get(), "home.sidebar.thisMac");
    const QImage after = window->grab().toImage();
    EXPECT_EQ(after.pixelColor(thisMac->mapTo(window.get(), QPoint(thisMac->width() - 30, thisMac->height() / 2))), accent);
    EXPECT_NE(after.pixelColor(clear), accent);
}

// A row's new detail swaps in on the window's clock: part way both texts
// move, at the end the row reads as one made with the new detail.
TEST(HomeSidebarViewTest, ANewDetailSwapsInOnTheClock) {
    testing::ensureHomeQtApplication();
    auto clock = std::make_shared<ManualMotionClock>(1000);
    MotionWindow::Sources motion;
    motion.clock = clock;
    motion.appearance = [] { return std::optional(KitAppearance::light); };
    const HomeSidebarRow::Look waiting{IconSource{TarnGlyph::display}, "Den iMac", "Not connected", false, false,
                                       std::nullopt, false};
    HomeSidebarRow::Look live = waiting;
    live.detail = "Live \u00B7 Thunderbolt";
    auto* row = new HomeSidebarRow(waiting);
    auto* fresh = new HomeSidebarRow(live);
    auto* both = new QWidget;
    auto* column = new QVBoxLayout(both);
    column->addWidget(row);
    column->addWidget(fresh);
    MotionWindow window(both, motion);
    window.resize(220, 100);
    window.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto picture = [](HomeSidebarRow* r) { return r->grab().toImage(); };
    const QImage before = picture(row);

    row->setLook(live);
    clock->advance(40, 5);
    const QImage during = picture(row);
    clock->advance(1000);
    const QImage after = picture(row);
    EXPECT_NE(during, before);
    EXPECT_NE(during, after);
    EXPECT_EQ(after, picture(fresh));
}

// An iMac that names itself in markup: its row, cut short, shows the name as
// typed in its tooltip, and reads it so; no picture it points at is loaded.
// The window's title names it as typed, "[*]" and all.
TEST(HomeSidebarViewTest, AnIMacNamedInMarkupShowsItsNameAsTypedWhereItsRowIsCut) {
    testing::MarkupName markup;
    ASSERT_TRUE(markup.ready()) << "no named pipe";
    const std::string name = markup.name("Den [*]");
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, name, false)};  // its status page is titled by its name
    auto window = h.open();
    auto* label = h.home->sidebar()->group(1)->findChild<HomeSidebarRow*>("home.sidebar.imac.label");
    ASSERT_NE(label, nullptr);
    const std::string whole = name + "\n" + label->look().detail.toStdString();
    QLabel* tip = testing::restPointerOn(label);
    ASSERT_NE(tip, nullptr) << "the long name is not cut";
    EXPECT_EQ(testing::toolTipWords(tip->text()).toStdString(), whole);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tip)->text(QAccessible::Name).toStdString(), whole);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Description).toStdString(), whole);
    QToolTip::hideText();

    h.home->root().select(S::session(1));
    QApplication::processEvents();
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->title().toStdString(), name);
    EXPECT_FALSE(markup.opened()) << "a picture the name points at was loaded";
    EXPECT_TRUE(markup.unreadNow());
}

}  // namespace
}  // namespace tarnwick
