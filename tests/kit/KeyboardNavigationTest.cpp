// A window worked with the keys alone, offscreen: Tab and Shift+Tab go
// through the controls in the order they are seen, whatever order they were
// made in, round from the last to the first; a painted row of choices is a
// stop per choice and Space picks the one under the focus; Space and Return
// press a painted button as a click does, the switch turns with Space; a
// text the person types into keeps its Tab; the focus ring shows while the
// keys are used, around the control (or the choice), and follows it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/qt/FocusRing.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/KeyPresses.hpp"

namespace tarnwick {
namespace {

using testing::pressBacktab;
using testing::pressKey;
using testing::pressTab;

// A row of three painted choices, as the panel's arrangement is drawn.
class ThreeChoices : public QWidget, public SpokenChoices {
public:
    ThreeChoices() {
        setObjectName("choices");
        setFixedSize(150, 24);
        setFocusPolicy(Qt::TabFocus);
    }
    QStringList spokenChoices() const override { return {"Extend", "Mirror", "iMac only"}; }
    int spokenChosen() const override { return chosen; }
    QRect spokenChoiceRect(int index) const override { return {index * 50, 0, 50, 24}; }
    void spokenChoose(int index) override { chosen = index; }
    int chosen = 1;
};

// The title of a kit button, empty for anything else.
std::string wordsOfKitButton(const QWidget* widget) {
    auto* words = dynamic_cast<const KitButton*>(widget);
    return words ? words->spokenText().toStdString() : std::string();
}

QPushButton* button(const char* name) {
    auto* b = new QPushButton(name);
    b->setObjectName(name);
    return b;
}

std::vector<std::string> stopNames(QWidget* window) {
    std::vector<std::string> names;
    for (const TabStop& stop : tabStops(window))
        names.push_back(stop.widget->objectName().toStdString() + (stop.part >= 0 ? "." + std::to_string(stop.part) : ""));
    return names;
}

std::string focusName(QWidget* window) {
    QWidget* focus = window->focusWidget();
    if (!focus) return "";
    const int part = focusedPart(focus);
    return focus->objectName().toStdString() + (part >= 0 ? "." + std::to_string(part) : "");
}

struct OffscreenApplication {
    OffscreenApplication() { testing::ensureQtApplication("offscreen"); }
};

class KeyboardNavigationTest : public ::testing::Test, private OffscreenApplication {
protected:
    KeyboardNavigation keys;  // made once the application is
};

// A window whose controls were made in another order than they stand in:
// a line whose first button came last, a grid filled column by column, a
// control put in front of the others later, a hidden and a disabled one,
// a scroll area's content and a button placed by hand below everything.
std::unique_ptr<QWidget> shuffledWindow() {
    auto window = std::make_unique<QWidget>();
    window->resize(400, 500);
    auto* column = new QVBoxLayout(window.get());
    auto* line = new QHBoxLayout;
    line->addWidget(button("line.second"));
    line->insertWidget(0, button("line.first"));
    column->addLayout(line);
    auto* grid = new QGridLayout;
    grid->addWidget(button("grid.a1"), 0, 0);
    grid->addWidget(button("grid.b1"), 1, 0);
    grid->addWidget(button("grid.a2"), 0, 1);
    grid->addWidget(button("grid.b2"), 1, 1);
    column->addLayout(grid);
    auto* hidden = button("hidden");
    column->addWidget(hidden);
    hidden->hide();
    auto* disabled = button("disabled");
    disabled->setEnabled(false);
    column->addWidget(disabled);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("scroll");
    auto* content = new QWidget;
    auto* inside = new QVBoxLayout(content);
    inside->addWidget(button("scroll.one"));
    inside->addWidget(button("scroll.two"));
    scroll->setWidget(content);
    column->addWidget(scroll);
    column->insertWidget(0, button("top"));
    auto* placed = button("placed");
    placed->setParent(window.get());
    placed->setGeometry(300, 460, 80, 30);
    return window;
}

TEST_F(KeyboardNavigationTest, TabGoesThroughTheControlsInTheOrderTheyAreSeenAndRoundAgain) {
    auto window = shuffledWindow();
    testing::showActive(window.get());
    const std::vector<std::string> seen{"top",     "line.first", "line.second", "grid.a1",   "grid.a2",
                                        "grid.b1", "grid.b2",    "scroll.one",  "scroll.two", "placed"};
    EXPECT_EQ(stopNames(window.get()), seen);

    window->findChild<QWidget*>("placed")->setFocus(Qt::OtherFocusReason);
    std::vector<std::string> forward;
    for (size_t i = 0; i < seen.size() + 1; ++i) {
        pressTab(window.get());
        forward.push_back(focusName(window.get()));
    }
    std::vector<std::string> round{"top"};  // from the last, round to the first
    round.insert(round.end(), seen.begin() + 1, seen.end());
    round.push_back("top");
    EXPECT_EQ(forward, round);
    std::vector<std::string> back;
    for (size_t i = 0; i < 3; ++i) {
        pressBacktab(window.get());
        back.push_back(focusName(window.get()));
    }
    EXPECT_EQ(back, (std::vector<std::string>{"placed", "scroll.two", "scroll.one"}));
}

TEST_F(KeyboardNavigationTest, APaintedRowOfChoicesIsAStopPerChoiceAndSpacePicksTheOneUnderTheFocus) {
    QWidget window;
    auto* line = new QHBoxLayout(&window);
    line->addWidget(button("before"));
    auto* choices = new ThreeChoices;
    line->addWidget(choices);
    line->addWidget(button("after"));
    testing::showActive(&window);
    EXPECT_EQ(stopNames(&window), (std::vector<std::string>{"before", "choices.0", "choices.1", "choices.2", "after"}));

    window.findChild<QWidget*>("before")->setFocus(Qt::OtherFocusReason);
    pressTab(&window);
    pressTab(&window);
    pressTab(&window);
    ASSERT_EQ(focusName(&window), "choices.2");
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(choices);
    ASSERT_EQ(row->childCount(), 3);
    EXPECT_TRUE(row->child(2)->state().focused);
    EXPECT_FALSE(row->child(1)->state().focused);
    EXPECT_TRUE(pressKey(&window, Qt::Key_Space));
    EXPECT_EQ(choices->chosen, 2);
    pressBacktab(&window);
    EXPECT_TRUE(pressKey(&window, Qt::Key_Return));
    EXPECT_EQ(choices->chosen, 1);
    pressTab(&window);
    pressTab(&window);
    EXPECT_EQ(focusName(&window), "after");
    pressBacktab(&window);  // back into the row: at its last choice
    EXPECT_EQ(focusName(&window), "choices.2");
}

// Qt leaves Tab only to the checked button of a group (the others by the
// arrows); each marked choice is a stop, and Space on one picks it.
TEST_F(KeyboardNavigationTest, EveryChoiceOfAGroupIsAStopAndSpacePicksIt) {
    QWidget window;
    auto* line = new QHBoxLayout(&window);
    QButtonGroup group;
    group.setExclusive(true);
    for (const char* name : {"extend", "mirror", "imacOnly"}) {
        auto* choice = button(name);
        choice->setCheckable(true);
        markChoice(choice);
        group.addButton(choice);
        line->addWidget(choice);
    }
    group.buttons().at(1)->setChecked(true);
    testing::showActive(&window);
    EXPECT_EQ(stopNames(&window), (std::vector<std::string>{"extend", "mirror", "imacOnly"}));
    group.buttons().at(1)->setFocus(Qt::OtherFocusReason);
    pressTab(&window);
    ASSERT_EQ(focusName(&window), "imacOnly");
    pressKey(&window, Qt::Key_Space);
    EXPECT_TRUE(group.buttons().at(2)->isChecked());
    EXPECT_FALSE(group.buttons().at(1)->isChecked());
}

// Each of the kit's controls is reached with Tab, and its key does what a click does.
TEST_F(KeyboardNavigationTest, SpaceWorksEachKitControlAsAClickDoes) {
    struct Case {
        const char* what;
        int key;
        bool works;  // the key does what a click does
    };
    const Case cases[] = {
        {"the switch turns with Space", Qt::Key_Space, true},
        {"the switch keeps still on Return", Qt::Key_Return, false},
        {"a painted button presses with Space", Qt::Key_Space, true},
        {"a painted button presses with Return", Qt::Key_Return, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* line = new QHBoxLayout(&window);
        line->addWidget(button("first"));
        int clicks = 0;
        QWidget* control = nullptr;
        if (std::string(c.what).find("switch") != std::string::npos) {
            auto* toggle = new SpringSwitch(false);
            toggle->onToggle = [&](bool) { ++clicks; };
            control = toggle;
        } else {
            control = new KitButton("Try Again", [&] { ++clicks; });
        }
        control->setObjectName("control");
        line->addWidget(control);
        testing::showActive(&window);
        window.findChild<QWidget*>("first")->setFocus(Qt::OtherFocusReason);
        pressTab(&window);
        ASSERT_EQ(focusName(&window), "control");
        pressKey(&window, c.key);
        EXPECT_EQ(clicks, c.works ? 1 : 0);
    }
}

// In a dialog Return is its default button's, wherever the focus is; Space
// stays the focused painted button's.
TEST_F(KeyboardNavigationTest, InADialogReturnIsTheDefaultButtonsAndSpaceTheFocusedOnes) {
    QDialog dialog;
    auto* line = new QHBoxLayout(&dialog);
    int pressed = 0, done = 0;
    auto* painted = new KitButton("Use the cable", [&] { ++pressed; });
    painted->setObjectName("painted");
    line->addWidget(painted);
    auto* doneButton = button("done");
    doneButton->setDefault(true);
    QObject::connect(doneButton, &QPushButton::clicked, &dialog, [&] { ++done; });
    line->addWidget(doneButton);
    testing::showActive(&dialog);
    painted->setFocus(Qt::OtherFocusReason);
    pressKey(&dialog, Qt::Key_Return);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(pressed, 0);
    pressKey(&dialog, Qt::Key_Space);
    EXPECT_EQ(pressed, 1);
}

TEST_F(KeyboardNavigationTest, ATextThePersonTypesIntoKeepsItsTabAndAWordNeverPresses) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* typed = new QPlainTextEdit;
    typed->setObjectName("typed");
    column->addWidget(typed);
    auto* log = new QPlainTextEdit("read only");
    log->setObjectName("log");
    log->setReadOnly(true);
    column->addWidget(log);
    auto* words = new KitText("Just words", kitFont(13), TWColorToken::text1);
    words->setObjectName("words");
    words->setFocusPolicy(Qt::TabFocus);
    column->addWidget(words);
    testing::showActive(&window);
    typed->setFocus(Qt::OtherFocusReason);
    pressKey(&window, Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ(focusName(&window), "typed");
    EXPECT_EQ(typed->toPlainText(), "\t");
    log->setFocus(Qt::OtherFocusReason);
    pressTab(&window);
    EXPECT_EQ(focusName(&window), "words");
    EXPECT_FALSE(pressKey(&window, Qt::Key_Space)) << "a text took a press";
}

// The pixels of the band `margin` wide around `control` that the window's
// ground does not show: what is drawn around the control (its ring).
int drawnAround(QWidget& window, const QWidget* control, int margin) {
    const QImage picture = window.grab().toImage();
    const QColor ground = window.palette().color(QPalette::Window);
    const QRect inner = control->geometry(), outer = inner.adjusted(-margin, -margin, margin, margin);
    int count = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            count += !inner.contains(x, y) && picture.pixelColor(x, y) != ground;
    return count;
}

TEST_F(KeyboardNavigationTest, TheRingShowsWhileTheKeysAreUsedAndFollowsTheControl) {
    QWidget window;
    window.resize(300, 200);
    auto* first = button("first");
    first->setParent(&window);
    first->setGeometry(20, 20, 80, 30);
    auto* toggle = new SpringSwitch(false, &window);
    toggle->setObjectName("switch");
    toggle->move(150, 100);
    testing::showActive(&window);
    first->setFocus(Qt::MouseFocusReason);
    testing::processQtEvents();
    EXPECT_EQ(keys.ring(), nullptr) << "a ring before any key";

    pressTab(&window);
    testing::processQtEvents();
    ASSERT_EQ(focusName(&window), "switch");
    const FocusRing* ring = keys.ring();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->target(), toggle);
    EXPECT_EQ(ring->geometry(), toggle->geometry().adjusted(-FocusRing::kMargin, -FocusRing::kMargin, FocusRing::kMargin,
                                                            FocusRing::kMargin));
    EXPECT_GT(drawnAround(window, toggle, FocusRing::kMargin), 100) << "no ring drawn around the switch";
    EXPECT_EQ(drawnAround(window, first, FocusRing::kMargin), 0) << "a ring where the focus is not";

    toggle->move(40, 120);  // it follows the control
    testing::processQtEvents();
    EXPECT_EQ(keys.ring()->geometry().topLeft(), QPoint(40 - FocusRing::kMargin, 120 - FocusRing::kMargin));

    // A click puts it away until a key is pressed again.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &click);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &release);
    testing::processQtEvents();
    EXPECT_EQ(keys.ring(), nullptr);
    pressTab(&window);
    testing::processQtEvents();
    ASSERT_NE(keys.ring(), nullptr);
    EXPECT_EQ(keys.ring()->target(), first);
}

TEST_F(KeyboardNavigationTest, InAScrollAreaTheRingIsClippedByItsViewportAndTheControlScrollsIntoView) {
    QWidget window;
    window.resize(300, 200);
    auto* column = new QVBoxLayout(&window);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* inside = new QVBoxLayout(content);
    for (int i = 0; i < 12; ++i) inside->addWidget(button(("row" + std::to_string(i)).c_str()));
    scroll->setWidget(content);
    column->addWidget(scroll);
    testing::showActive(&window);
    content->findChild<QWidget*>("row10")->setFocus(Qt::OtherFocusReason);
    pressTab(&window);
    testing::processQtEvents();
    QWidget* last = content->findChild<QWidget*>("row11");
    ASSERT_EQ(window.focusWidget(), last);
    ASSERT_NE(keys.ring(), nullptr);
    EXPECT_EQ(keys.ring()->parentWidget(), scroll->viewport());
    // The row the focus came to is in view, its ring with it.
    const QRect shown = QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the focused row is out of view";
    EXPECT_EQ(keys.ring()->ringedRect(), shown);
}

// A page of figures to read that fills its window, with one button below
// it, as the diagnostics window is: the page scrolls by keys.
TEST_F(KeyboardNavigationTest, APageThatScrollsByKeysIsAStopAndItsKeysScrollIt) {
    QWidget window;
    window.resize(300, 240);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new QScrollArea;
    page->setObjectName("page");
    auto* content = new QWidget;
    content->setFixedSize(280, 2000);  // words only: nothing in it takes the focus
    page->setWidget(content);
    column->addWidget(page);
    column->addWidget(button("export"));
    scrollByKeys(page);
    scrollByKeys(page);  // once is enough; a second time changes nothing
    testing::showActive(&window);
    EXPECT_EQ(stopNames(&window), (std::vector<std::string>{"page", "export"}));

    window.findChild<QWidget*>("export")->setFocus(Qt::OtherFocusReason);
    pressTab(&window);  // round from the last stop to the first
    testing::processQtEvents();
    ASSERT_EQ(focusName(&window), "page") << "Tab does not stop at the page";
    ASSERT_NE(keys.ring(), nullptr);
    EXPECT_EQ(keys.ring()->target(), page);
    // The ring stands inside the page's edge, which is the window's.
    const int k = FocusRing::kMargin;
    EXPECT_EQ(keys.ring()->ringedRect(), page->geometry().adjusted(k, k, -k, -k));

    QScrollBar* bar = page->verticalScrollBar();
    ASSERT_GT(bar->maximum(), bar->pageStep());
    struct Case {
        const char* key;
        int code;
        int from;
        std::function<int()> to;
    };
    const int end = bar->maximum();
    const Case cases[] = {
        {"Down", Qt::Key_Down, 0, [&] { return bar->singleStep(); }},
        {"Page Down", Qt::Key_PageDown, 0, [&] { return bar->pageStep(); }},
        {"End", Qt::Key_End, 0, [&] { return end; }},
        {"Up", Qt::Key_Up, end, [&] { return end - bar->singleStep(); }},
        {"Page Up", Qt::Key_PageUp, end, [&] { return end - bar->pageStep(); }},
        {"Home", Qt::Key_Home, end, [] { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        bar->setValue(c.from);
        EXPECT_TRUE(pressKey(&window, c.code));
        EXPECT_EQ(bar->value(), c.to());
        EXPECT_EQ(focusName(&window), "page") << "the key took the focus away";
    }
    pressTab(&window);
    EXPECT_EQ(focusName(&window), "export");
}

// The ring lets go of a control that leaves where it stood: a page built
// afresh whose old rows leave the window (as a page does when a choice on it
// changes what it shows), a page moved into another window, a control that
// hides or is destroyed, and a toolbar that lets its controls go as its
// window closes. Nothing of the control is read after it has gone, and the
// next key rings the control that has the focus then.
TEST_F(KeyboardNavigationTest, TheRingLetsGoOfAControlThatLeavesHidesOrGoes) {
    struct Case {
        const char* what;
        std::function<void(QWidget& window, QWidget*& page, QWidget* ringed)> change;
        bool windowStays = true;
    };
    QWidget other;
    const Case cases[] = {
        {"its page leaves the window",
         [](QWidget&, QWidget*& page, QWidget*) {
             page->hide();
             page->setParent(nullptr);
             page->deleteLater();
             page = nullptr;
         }},
        {"its page moves into another window", [&other](QWidget&, QWidget*& page, QWidget*) { page->setParent(&other); }},
        {"it hides", [](QWidget&, QWidget*&, QWidget* ringed) { ringed->hide(); }},
        {"it is destroyed", [](QWidget&, QWidget*&, QWidget* ringed) { delete ringed; }},
        {"its page is destroyed",
         [](QWidget&, QWidget*& page, QWidget*) {
             delete page;
             page = nullptr;
         }},
        {"its window closes", [](QWidget& window, QWidget*&, QWidget*) { delete &window; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* window = new QWidget;
        window->resize(300, 300);
        auto* column = new QVBoxLayout(window);
        auto* bar = new QToolBar;
        bar->addWidget(button("tool"));
        column->addWidget(bar);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* holder = new QWidget;
        auto* rows = new QVBoxLayout(holder);
        QWidget* page = new QWidget;
        auto* inside = new QVBoxLayout(page);
        inside->addWidget(button("first"));
        inside->addWidget(button("second"));
        rows->addWidget(page);
        scroll->setWidget(holder);
        column->addWidget(scroll);
        column->addWidget(button("last"));
        testing::showActive(window);
        // The toolbar's control for the closing window, a row of the page otherwise.
        QWidget* ringed = window->findChild<QWidget*>(c.windowStays ? "first" : "tool");
        ringed->setFocus(Qt::OtherFocusReason);
        pressTab(window);
        pressBacktab(window);
        testing::processQtEvents();
        ASSERT_NE(keys.ring(), nullptr);
        ASSERT_EQ(keys.ring()->target(), ringed);

        c.change(*window, page, ringed);
        testing::processQtEvents();
        if (const FocusRing* ring = keys.ring()) {
            EXPECT_TRUE(c.windowStays) << "a ring in a window that has closed";
            if (c.windowStays) {
                EXPECT_EQ(ring->target(), window->focusWidget()) << "the ring stays on a control without the focus";
            }
        }
        if (!c.windowStays) continue;
        window->findChild<QWidget*>("last")->setFocus(Qt::OtherFocusReason);
        pressTab(window);
        testing::processQtEvents();
        ASSERT_NE(keys.ring(), nullptr) << "no ring after the next key";
        EXPECT_EQ(keys.ring()->target(), window->focusWidget());
        EXPECT_EQ(keys.ring()->geometry().size(), window->focusWidget()->size() + QSize(2, 2) * FocusRing::kMargin);
        const QPointer<QWidget> moved(page);  // still there once the window has gone: in the other window
        delete window;
        delete moved.data();
    }
}

// A page whose content is built afresh when a choice on it is pressed (its
// old rows hidden and let go, new ones made): the control of the new content
// that stands for the pressed one takes the focus and wears the ring, whether
// the page is built at once or a moment later; not once the person has
// pressed another key meanwhile.
TEST_F(KeyboardNavigationTest, APageBuiltAfreshGivesTheFocusToTheControlThatStandsForTheOneThatHadIt) {
    struct Case {
        const char* what;
        bool later;        // built on the next turn of the event loop, as a page following the service is
        bool keyMeanwhile;  // the person presses a key before it is built
        bool takesBack;
    };
    const Case cases[] = {
        {"built at once", false, false, true},
        {"built a moment later", true, false, true},
        {"built after another key", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(300, 300);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(button("before"));
        auto* holder = new QWidget;
        auto* rows = new QVBoxLayout(holder);
        column->addWidget(holder);
        column->addWidget(button("after"));
        QPointer<QWidget> content;
        int builds = 0;
        std::function<void()> build = [&] {
            if (content) {
                content->hide();
                rows->removeWidget(content);
                content->setParent(nullptr);
                content->deleteLater();
            }
            content = new QWidget;
            auto* inside = new QVBoxLayout(content);
            for (const char* name : {"Don't share", "Share"}) {
                auto* choice = new KitButton(name, [&] {
                    if (c.later) QTimer::singleShot(0, &window, [&] { build(); });
                    else build();
                });
                choice->setObjectName("choice");
                inside->addWidget(choice);
            }
            rows->addWidget(content);
            ++builds;
        };
        build();
        testing::showActive(&window);
        window.findChild<QWidget*>("before")->setFocus(Qt::OtherFocusReason);
        pressTab(&window);
        pressTab(&window);
        testing::processQtEvents();
        QWidget* pressed = window.focusWidget();
        ASSERT_EQ(wordsOfKitButton(pressed), "Share");
        pressKey(&window, Qt::Key_Space);
        if (c.keyMeanwhile) pressKey(&window, Qt::Key_Shift);
        testing::processQtEvents();
        ASSERT_EQ(builds, 2) << "the page was not built afresh";
        QWidget* focus = window.focusWidget();
        if (!c.takesBack) {
            EXPECT_TRUE(!focus || focus->parentWidget() != content.data() || wordsOfKitButton(focus) != "Share");
            continue;
        }
        ASSERT_NE(focus, nullptr);
        EXPECT_NE(focus, pressed);
        EXPECT_EQ(focus->parentWidget(), content.data()) << "the focus is not in the new content";
        EXPECT_EQ(wordsOfKitButton(focus), "Share");
        ASSERT_NE(keys.ring(), nullptr);
        EXPECT_EQ(keys.ring()->target(), focus);
    }
}

}  // namespace
}  // namespace tarnwick
