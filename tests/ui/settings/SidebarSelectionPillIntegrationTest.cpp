// The selection pill on a QListView in a window on a private X server.

#include "ui/settings/qt/SidebarSelectionPill.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAccessible>
#include <QListView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>

#include "tests/support/XvfbServer.hpp"
#include "tests/ui/settings/SettingsQtApp.hpp"

namespace tarnwick {
namespace {

using testing::flushSettingsEvents;
using testing::processSettingsEventsUntil;

// One QApplication on one Xvfb for the whole binary.
bool ensureXApplication(std::string& why) {
    // Static, so that the server stays up between tests for the application connected to it.
    static std::unique_ptr<testing::XvfbServer> server;
    // Once an application exists, later calls stop here. After a failed start there is none, so
    // the next call replaces the server, tries again and fills in why anew.
    if (QApplication::instance()) return true;
    server = std::make_unique<testing::XvfbServer>(1280, 800);
    if (!server->started()) {
        why = server->failure();
        return false;
    }
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QApplication keeps references to argc and argv, so both must live as long as it does. The
    // two environment variables above must be set before it is built, because its constructor
    // picks the platform plugin and connects to the display.
    static int argc = 1;
    static char name[] = "tarnwick-pill-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives to the end of the process
    return true;
}

// A window over one column that holds the installer and, once addList has run, a list below it.
// Slides run on the manual clock, so a pill in motion moves on only when a test advances it. The
// raw pointers own nothing: the layout makes the installer and the list children of column, and
// the model is a child of the list.
struct PillFixture {
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>();
    std::unique_ptr<MotionWindow> window;
    QWidget* column = nullptr;
    SidebarPillInstaller* installer = nullptr;
    QListView* list = nullptr;
    QStandardItemModel* model = nullptr;

    explicit PillFixture(bool reduceMotion = false) {
        column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        installer = new SidebarPillInstaller;
        layout->addWidget(installer);
        window = std::make_unique<MotionWindow>(column, testing::settingsWindowSources(clock, KitAppearance::light, reduceMotion));
        window->resize(240, 300);
    }
    // Sets the row heights through the size hint role, which the default delegate uses in place of
    // its own measure. May run before or after the window is shown. Until it has run, list is null
    // and pill(), pillCount() and select() must not be called.
    void addList(std::initializer_list<int> heights) {
        list = new QListView;
        model = new QStandardItemModel(list);
        for (int h : heights) {
            auto* item = new QStandardItem(QString("Row %1").arg(model->rowCount()));
            item->setData(QSize(200, h), Qt::SizeHintRole);
            model->appendRow(item);
        }
        list->setModel(model);
        list->setFrameShape(QFrame::NoFrame);
        column->layout()->addWidget(list);
    }
    // Searches the direct children of the list by object name and gives null while no controller
    // is attached; open() waits on that.
    SidebarSelectionPill* pill() const {
        for (QObject* child : list->children())
            if (child->objectName() == SidebarSelectionPill::kObjectName) return dynamic_cast<SidebarSelectionPill*>(child);
        return nullptr;
    }
    // Goes through every child where pill() stops at the first match, so a second controller would
    // show up as 2.
    int pillCount() const {
        int n = 0;
        for (QObject* child : list->children()) n += child->objectName() == SidebarSelectionPill::kObjectName;
        return n;
    }
    // Changes the list's selection first and the installer's choice after it. Each row has its own
    // choice, such as "row3", because a move slides only when the choice changes too; see
    // SlideDecisions below.
    void select(int row) {
        list->selectionModel()->select(model->index(row, 0), QItemSelectionModel::ClearAndSelect);
        installer->setChoice("row" + std::to_string(row));
    }
    // Shows the window and runs events until the installer has attached its controller to the
    // list. Call addList first, as nothing in here makes a list.
    bool open() {
        window->show();
        return processSettingsEventsUntil([&] { return list && pill() != nullptr; });
    }
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would go on without a display.
#define NEED_X()                                                    \
    do {                                                            \
        std::string why;                                            \
        if (!ensureXApplication(why)) GTEST_SKIP() << why;          \
    } while (0)

TEST(SidebarSelectionPillTest, AListMadeAfterTheInstallerIsFoundAndGetsOneController) {
    NEED_X();
    PillFixture f;
    f.window->show();
    QTimer::singleShot(300, [&] { f.addList({40, 40, 40}); });
    // The list pointer is null until the timer fires, so it is tested before pill(), which reads
    // through it.
    ASSERT_TRUE(processSettingsEventsUntil([&] { return f.list && f.pill() != nullptr; }))
        << "the list made 300 ms later was not found";
    f.installer->setChoice(std::nullopt);
    f.installer->setChoice("again");
    EXPECT_EQ(f.pillCount(), 1) << "a list never gets a second controller";
}

TEST(SidebarSelectionPillTest, TheInstallerIsNoElementForAssistiveTools) {
    NEED_X();
    PillFixture f;
    f.addList({40});
    ASSERT_TRUE(f.open());
    // No role, the invisible state, no children and an empty name are checked together. The list
    // is queried afterwards to prove that the hiding does not spread to it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(f.installer);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::NoRole);
    EXPECT_TRUE(face->state().invisible);
    EXPECT_EQ(face->childCount(), 0);
    EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
    // The list itself stays what it was.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->role(), QAccessible::NoRole);
}

TEST(SidebarSelectionPillTest, PillSizesFollowTheRowHeights) {
    NEED_X();
    PillFixture f;
    f.addList({39, 40, 20});
    ASSERT_TRUE(f.open());
    // A row of 40 is filled to its full height, a row of 39 gets a pill of 28, and a row of 20
    // gets one of 20.
    const struct {
        int row;
        double height;
    } cases[] = {{0, 28}, {1, 40}, {2, 20}};
    for (const auto& c : cases) {
        f.select(c.row);
        // Lets a running slide finish, so that the resting place is read and not a point on the
        // way.
        f.clock->advance(1000);
        const PillRect r = f.pill()->shownRect();
        const QRect rowRect = f.list->visualRect(f.model->index(c.row, 0));
        EXPECT_EQ(r.height, c.height) << "row " << c.row;
        EXPECT_EQ(r.x, 10);
        EXPECT_EQ(r.width, f.list->viewport()->width() - 20);
        // The pill is centred on its row. The first row has its middle at 19.5, so its 28 high
        // pill starts at 5.5, which is why these are doubles.
        EXPECT_DOUBLE_EQ(r.y + r.height / 2, rowRect.y() + rowRect.height() / 2.0);
    }
    // Narrower than 20: no width at all.
    EXPECT_EQ(sidebarPillRect({0, 0, 15, 40}, {0, 0, 15, 100}).width, 0);
}

TEST(SidebarSelectionPillTest, TheSelectedRowReadsTheAccentAndAClickOnThePillSelectsTheRowBeneath) {
    NEED_X();
    PillFixture f;
    f.addList({40, 40, 40});
    ASSERT_TRUE(f.open());
    f.select(1);
    f.clock->advance(1000);
    const QImage image = f.list->viewport()->grab().toImage();
    const PillRect r = f.pill()->shownRect();
    const QPoint clear(int(r.x + r.width - 8), int(r.y + r.height / 2));  // right of the row's words
    EXPECT_EQ(image.pixelColor(clear), QColor(0x2B, 0x26, 0x22));
    testing::saveSettingsPicture(image, "pill-list");
    // A press and release on the pill reach the list.
    f.select(0);
    f.clock->advance(1000);
    // Row 1 spans 40 to 80 in the viewport, so the click lands at x 30, y 60. Row 0 was selected
    // just before, so a click that had no effect would leave row 0 selected and fail the last
    // check.
    const PillRect second = sidebarPillRect({0, 40, 200, 40}, {0, 0, double(f.list->viewport()->width()), 300});
    const QPointF at(second.x + 20, second.y + second.height / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, f.list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, f.list->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the selection can be read straight after the release without
    // running the event loop.
    QApplication::sendEvent(f.list->viewport(), &press);
    QApplication::sendEvent(f.list->viewport(), &release);
    ASSERT_FALSE(f.list->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(f.list->selectionModel()->selectedIndexes().front().row(), 1);
}

TEST(SidebarSelectionPillTest, FullMotionSlidesOnTheSpringAndReduceMotionJumps) {
    NEED_X();
    for (bool reduce : {false, true}) {
        PillFixture f(reduce);
        f.addList({40, 40, 40, 40});
        ASSERT_TRUE(f.open());
        f.select(0);
        f.clock->advance(1000);
        const double first = f.pill()->shownRect().y;
        f.select(3);
        // Three rows of 40 lie above row 3, and a row of 40 is filled whole, so the pill has to
        // travel from 0 to 120.
        const double target = sidebarPillRect({0, 120, 200, 40}, {0, 0, 200, 300}).y;
        if (reduce) {
            EXPECT_EQ(f.pill()->shownRect().y, target) << "reduce motion jumps";
            continue;
        }
        EXPECT_EQ(f.pill()->shownRect().y, first) << "the slide starts where the pill was";
        // Short enough to catch the pill on its way: the strict bounds below fail both for a jump
        // and for a slide that has not begun.
        f.clock->advance(80);
        const double mid = f.pill()->shownRect().y;
        EXPECT_GT(mid, first);
        EXPECT_LT(mid, target);
        f.clock->advance(1000);
        // Compared without tolerance, so the spring must come to rest exactly on the target, not
        // merely close to it.
        EXPECT_EQ(f.pill()->shownRect().y, target);
    }
}

TEST(SidebarSelectionPillTest, AClearedSelectionHidesThePillAndTheNextOneJumpsIntoPlace) {
    NEED_X();
    PillFixture f;
    f.addList({40, 40, 40});
    ASSERT_TRUE(f.open());
    f.select(0);
    f.clock->advance(1000);
    EXPECT_TRUE(f.pill()->model().shown());
    f.list->selectionModel()->clearSelection();
    f.installer->setChoice(std::nullopt);
    EXPECT_FALSE(f.pill()->model().shown());
    f.select(2);
    EXPECT_TRUE(f.pill()->model().shown());
    // Row 2 starts at 80. The clock has not moved since select(2), so a slide would still show the
    // old place at 0. Only y is compared, so the width of 200 given here need not be that of the
    // list.
    EXPECT_EQ(f.pill()->shownRect().y, sidebarPillRect({0, 80, 200, 40}, {0, 0, 200, 300}).y) << "no slide";
}

// The pill behind a column of row widgets follows its row while the row
// hides and shows, and lets go of it once the group it sits in leaves the
// column (for another window here) or is destroyed: nothing of the row is
// read after that.
TEST(SidebarSelectionPillTest, TheRowsPillLetsGoOfARowThatLeavesItsColumn) {
    NEED_X();
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>();
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    auto* pill = new SidebarRowsPill(column);
    auto* group = new QWidget;
    auto* inGroup = new QVBoxLayout(group);
    auto* row = new QWidget;
    row->setFixedHeight(28);
    inGroup->addWidget(row);
    rows->addWidget(group);
    rows->addStretch(1);
    // Built with reduce motion on, so the pill is placed without a slide and the clock never has
    // to be advanced.
    MotionWindow window(column, testing::settingsWindowSources(clock, KitAppearance::light, true));
    window.resize(240, 300);
    window.show();
    pill->follow(row, "row");
    ASSERT_TRUE(processSettingsEventsUntil([&] { return pill->model().shown(); })) << "no pill behind the row";

    row->hide();
    // Hiding and showing the row reach the pill through events, so both changes are waited for
    // instead of being read at once.
    ASSERT_TRUE(processSettingsEventsUntil([&] { return !pill->model().shown(); })) << "the pill stays behind a hidden row";
    row->show();
    ASSERT_TRUE(processSettingsEventsUntil([&] { return pill->model().shown(); })) << "the pill did not come back";

    QWidget other;
    other.resize(200, 200);
    other.show();
    // setParent hides a widget, so the group is shown again. The row is then visible in its new
    // window, and the pill has to stay away because the row left the column, not because the row
    // is hidden.
    group->setParent(&other);  // the row leaves the column with its group
    group->show();
    flushSettingsEvents();
    EXPECT_FALSE(pill->model().shown());
    row->move(10, 10);  // a move of a row let go of places nothing
    flushSettingsEvents();
    EXPECT_FALSE(pill->model().shown());
    // Deletes the row along with the group and takes the group out of the children of other, which
    // therefore does not delete it a second time.
    delete group;
    flushSettingsEvents();
    EXPECT_FALSE(pill->model().shown());
}

TEST(SidebarPillModelTest, SlideDecisions) {
    using P = PillPlacement;
    struct Case {
        const char* name;
        P last, next;
        bool slides;
    };
    // A placement reads as choice, row and number of rows, and {} means there was none before. In
    // these cases the choice decides: row 1 becoming row 2 because a row was added does not slide,
    // while a new choice on the same row does.
    const Case cases[] = {
        {"first placement", {}, {"a", 0, 3}, false},
        {"another row", {"a", 0, 3}, {"b", 2, 3}, true},
        {"same row, same choice", {"a", 1, 3}, {"a", 1, 3}, false},
        {"same row, new choice", {"a", 1, 3}, {"b", 1, 3}, true},
        {"rows added, same choice", {"a", 1, 3}, {"a", 2, 4}, false},
        {"rows added, new choice", {"a", 1, 3}, {"b", 2, 4}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(sidebarPillSlides(c.last, c.next), c.slides) << c.name;
}

}  // namespace
}  // namespace tarnwick
