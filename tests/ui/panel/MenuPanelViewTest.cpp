// The menu panel's view offscreen, light and dark: its width and
// background, the pill, the problem card's two faces, the leaving memory on
// a manual wait, and the controls unfolded under a live session.

#include "tests/ui/panel/MenuPanelViewFixture.hpp"

#include <QAccessibleActionInterface>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "tests/support/KeyPresses.hpp"

namespace tarnwick {
namespace {

using namespace testing::panel;

// Adds nothing to the fixture but the suite's name. GoogleTest builds a new object for each test,
// so calls starts empty and the clock at its first time in each.
class MenuPanelViewTest : public MenuPanelViewFixture {};

TEST_F(MenuPanelViewTest, BackgroundAndWidthInBothAppearances) {
    struct Case {
        KitAppearance appearance;
        QColor background;
        const char* file;
    } cases[] = {{KitAppearance::light, QColor(246, 244, 240), "panel-light.png"},
                 {KitAppearance::dark, QColor(40, 38, 36), "panel-dark.png"}};
    // The appearance is fixed when the window is made, so each case builds its own window and
    // view.
    for (const auto& c : cases) {
        MenuPanelView* view = nullptr;
        auto w = window(view, c.appearance);
        // The idle session is there to be left out: with one session streaming, the row names read
        // below must hold that one alone.
        view->setContent(content({session("a", "Den iMac", PanelPhase::streaming), session("b", "Attic", PanelPhase::idle)}));
        const QImage image = shot(w.get(), c.file);
        EXPECT_EQ(image.width(), MenuPanelView::kWidth) << c.file;
        // A pixel close to the corner, clear of the content, shows the bare background. Building a
        // QColor from a pixel value drops its alpha, so the comparison is of the colour alone.
        EXPECT_EQ(QColor(image.pixel(5, 5)), c.background) << c.file;
        EXPECT_EQ(view->headerStatus().tone, PanelStatusTone::live);
        EXPECT_EQ(texts(w.get(), "panel.row.name"), (std::vector<std::string>{"Den iMac"}))
            << "the live session's section alone";
    }
}

TEST_F(MenuPanelViewTest, NoIMacShowsTheEmptyCardAndTheMenuRows) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    // No sessions at all is a state of its own, with a body kind, a neutral tone and a pill text
    // to match.
    view->setContent(content({}));
    shot(w.get(), "panel-no-imac.png");
    EXPECT_EQ(view->body().kind, PanelBody::Kind::noIMac);
    EXPECT_EQ(view->headerStatus().tone, PanelStatusTone::neutral);
    // The expected words come from the copy of a fresh default content, the same one the view was
    // given, so no wording is repeated here.
    EXPECT_EQ(w->findChild<QWidget*>("panel.pill.text")->accessibleName().toStdString(), content({}).copy.noIMac);
    ASSERT_NE(w->findChild<QWidget*>("panel.menu.open"), nullptr);
    click(w->findChild<QWidget*>("panel.menu.quit"));
    // Comparing the whole list also proves that showing the panel and drawing its picture called
    // no action.
    EXPECT_EQ(calls, (std::vector<std::string>{"quit"}));
}

// Each row is one button a screen reader reads once, named by its words
// (the iMac's row by the iMac's name and its line, with what its press does
// as its hint; Quit with its keys), whose press runs what its click runs
// (and the header's pill one text);
// Tab reaches each row in the order they stand and Space or Return press it.
TEST_F(MenuPanelViewTest, EachRowIsAButtonReadOnceThatTheReadersPressAndTheKeysRun) {
    // The content below keeps its default copy, so comparing against this one holds only while
    // that default is the English copy.
    const PanelCopy copy(DisplaySenderLanguage::english);
    KeyboardNavigation keys;
    MenuPanelView* view = nullptr;
    auto w = window(view);
    auto ready = session("a", "Den iMac", PanelPhase::idle);
    // This flag and the unfinished name below bring the drive and finish rows, so that the table
    // can cover the optional rows next to those that need no such state.
    ready.driveInFinder = true;
    PanelContent shown = content({ready});
    shown.unfinishedIMac = "Attic";
    view->setContent(shown);
    // Keyboard focus moves only inside an active window, so the Tab presses further down depend on
    // this.
    testing::showActive(w.get());
    struct Row {
        const char* name;
        std::string words, call;
    };
    // The order matters: the keyboard part below walks the rows by index and expects Tab to meet
    // them as listed here.
    const Row rows[] = {
        {"panel.row", "Den iMac, " + copy.clickToConnect, "connect a"},
        {"panel.menu.finish", fillPlaceholders(copy.finishSetup, {{"name", "Attic"}}), "finish"},
        {"panel.menu.drive", copy.openDrive, "drive"},
        {"panel.menu.open", copy.openApp, "open"},
        {"panel.menu.quit", copy.quit, "quit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* widget = w->findChild<QWidget*>(row.name);
        ASSERT_NE(widget, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), row.words);
        // The labels that paint the words must not appear as children of the button, or a reader
        // would say the name and then each label again.
        EXPECT_EQ(face->childCount(), 0) << "its words are read again inside it";
        EXPECT_TRUE(face->state().focusable);
        // Emptied for each row, so the comparison below proves that one press makes exactly one
        // call.
        calls.clear();
        ASSERT_NE(face->actionInterface(), nullptr);
        // The action is taken by position, so the test does not depend on its name; value(0)
        // yields an empty name instead of reading past the end of an empty list.
        face->actionInterface()->doAction(face->actionInterface()->actionNames().value(0));
        EXPECT_EQ(calls, std::vector<std::string>{row.call});
    }
    // The header's status pill is one text too.
    QAccessibleInterface* pill = QAccessible::queryAccessibleInterface(w->findChild<QWidget*>("panel.pill"));
    EXPECT_EQ(pill->role(), QAccessible::StaticText);
    EXPECT_EQ(pill->text(QAccessible::Name).toStdString(), copy.ready);
    EXPECT_EQ(pill->childCount(), 0) << "the status is read again inside the pill";
    QAccessibleInterface* device = QAccessible::queryAccessibleInterface(w->findChild<QWidget*>("panel.row"));
    // The description is the hint: the name says which iMac the row is for, the description what a
    // press on it does.
    EXPECT_EQ(device->text(QAccessible::Description).toStdString(), copy.connect);
    QAccessibleInterface* quit = QAccessible::queryAccessibleInterface(w->findChild<QWidget*>("panel.menu.quit"));
    // The shortcut is checked twice, as the key binding of the press action and as the description
    // a reader speaks.
    EXPECT_EQ(quit->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{"Ctrl+Q"});
    EXPECT_EQ(quit->text(QAccessible::Description), "Ctrl+Q") << "the keys it paints are not said";

    // With the keys alone: Tab from row to row as they stand, Space or Return on each.
    std::vector<std::string> visited;
    calls.clear();
    w->setFocus(Qt::OtherFocusReason);  // the panel as it opens: no row has the focus
    // The actions only record, so the content stays as it is and no row goes away during the walk.
    for (size_t i = 0; i < std::size(rows); ++i) {
        testing::pressTab(w.get());
        // Without a focused widget an empty name is recorded, so the comparison of the lists fails
        // and not the pointer access.
        visited.push_back(w->focusWidget() ? w->focusWidget()->objectName().toStdString() : "");
        // Even rows are pressed with Space and odd ones with Return: the iMac's row, drive and
        // quit get Space, finish and open get Return.
        testing::pressKey(w.get(), i % 2 ? Qt::Key_Return : Qt::Key_Space);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"panel.row", "panel.menu.finish", "panel.menu.drive", "panel.menu.open",
                                                 "panel.menu.quit"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"connect a", "finish", "drive", "open", "quit"}));
}

TEST_F(MenuPanelViewTest, TheProblemCardAsksForTheSetupCheckAfterAFailedRetry) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    struct Case {
        // The count of failed retries alone picks the card's face: at 0 the button connects again,
        // at 1 it asks for the setup check.
        int64_t retries;
        std::string title, call;
    } cases[] = {{0, copy.pictureStopped, "connect p"}, {1, copy.stillNoPicture, "check p"}};
    for (const auto& c : cases) {
        // Both cases write to the fixture's one list, so the first case's call has to go before
        // the second is compared.
        calls.clear();
        MenuPanelView* view = nullptr;
        auto w = window(view);
        auto problem = session("p", "Den iMac", PanelPhase::problem);
        // Given in both cases, so that the two titles differ by the retries and by nothing else.
        problem.reach = LinkReach::pictured;
        problem.failedRetries = c.retries;
        view->setContent(content({problem}));
        shot(w.get(), c.retries ? "panel-still-no-picture.png" : "panel-picture-stopped.png");
        EXPECT_EQ(texts(w.get(), "panel.card.title"), (std::vector<std::string>{c.title}));
        for (const auto& line : texts(w.get(), "panel.card.line"))
            EXPECT_EQ(line.find("%{"), std::string::npos) << "every placeholder is filled: " << line;
        click(w->findChild<QWidget*>("panel.card.button"));
        EXPECT_EQ(calls, (std::vector<std::string>{c.call}));
    }
}

TEST_F(MenuPanelViewTest, AStoppedRowLeavesForTheReducedTimeAndClicksDoNothingMeanwhile) {
    MenuPanelView* view = nullptr;
    // The true goes to the view's own reduceMotion; the window's motion source still reports full
    // motion.
    auto w = window(view, KitAppearance::light, true);
    view->setContent(content({session("a", "Den iMac", PanelPhase::streaming)}));
    auto* row = w->findChild<QWidget*>("panel.row");
    // Timed from before the leave starts: a timer started earlier makes the wait look short.
    QElapsedTimer waited;
    waited.start();
    // Going from streaming to idle is what starts the leaving state; a session that is idle from
    // the start has nothing to leave.
    view->setContent(content({session("a", "Den iMac", PanelPhase::idle)}));
    EXPECT_EQ(view->rowPhase("a"), PanelRowPhase::leaving);
    EXPECT_EQ(w->findChild<QWidget*>("panel.row"), row) << "the row is updated in place";
    // The row looks present but must not connect yet. The same click is repeated once the row is
    // ready and then does connect, so the silence here is not due to a click that misses.
    click(row);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(row->accessibleDescription().isEmpty()) << "a reader is told of a press that does nothing";
    // The leaving memory is a Qt timer: 200 ms with reduce motion (a coarse timer may fire 5 % early).
    while (view->rowPhase("a") == PanelRowPhase::leaving && waited.elapsed() < 2000) testing::processQtEvents();
    // 200 ms less the 5 % a coarse timer may be early is 190. This is real time, so advancing the
    // motion clock would not end the wait.
    EXPECT_GE(waited.elapsed(), 190);
    // Also fails when the row never leaves the state, as the loop above then gives up only after
    // 2000 ms.
    EXPECT_LT(waited.elapsed(), 900) << "the reduced leave is shorter than the full one";
    EXPECT_EQ(view->rowPhase("a"), PanelRowPhase::ready);
    EXPECT_FALSE(row->accessibleDescription().isEmpty()) << "the ready row's hint does not say it connects";
    click(row);
    EXPECT_EQ(calls, (std::vector<std::string>{"connect a"}));
}

TEST_F(MenuPanelViewTest, NamesShowAsPlainText) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    // A QLabel left on its default format guesses, and would take this name for rich text and show
    // a bold "Den" without the tags.
    view->setContent(content({session("a", "<b>Den</b>", PanelPhase::idle)}));
    for (auto* label : w->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The text comes back with its tags, so the name has not been stripped or escaped on its way
    // to the row.
    EXPECT_EQ(texts(w.get(), "panel.row.name"), (std::vector<std::string>{"<b>Den</b>"}));
}

TEST_F(MenuPanelViewTest, TheCardFoldsAwayShowingItsLastWords) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({session("p", "Den iMac", PanelPhase::problem)}));
    w->show();
    auto* card = w->findChild<QWidget*>("panel.card");
    const int open = card->sizeHint().height();
    // Makes sure the card is really open: the comparisons with this height below would mean little
    // for a card of almost none.
    ASSERT_GT(open, 20);
    // The new content has no problem to describe, so whatever the card shows from here on is what
    // it kept from the last one.
    view->setContent(content({session("p", "Den iMac", PanelPhase::streaming)}));
    EXPECT_TRUE(card->isVisibleTo(w.get()));
    // Half of the 300 ms fold. The card's maximum height carries the animation, so it must lie
    // strictly between nothing and the open height.
    clock->advance(150);
    EXPECT_TRUE(card->isVisibleTo(w.get())) << "half way through the fold";
    EXPECT_EQ(texts(w.get(), "panel.card.title").size(), 1u) << "the folding card keeps its words";
    EXPECT_LT(card->maximumHeight(), open);
    EXPECT_GT(card->maximumHeight(), 0);
    // 150 and 200 make 350 ms, past the end of the fold, when the card has to be hidden and not
    // merely flat.
    clock->advance(200);
    EXPECT_FALSE(card->isVisibleTo(w.get())) << "gone once the 300 ms fold completed";
}

TEST_F(MenuPanelViewTest, ALiveSessionShowsSegmentsBrightnessWarmthAndFourToggles) {
    for (auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        MenuPanelView* view = nullptr;
        auto w = window(view, appearance);
        // liveSession() fills in what each part of the block needs; taking a value away hides its
        // part, as the next test shows.
        view->setContent(content({liveSession("a", "Den iMac")}));
        const bool dark = appearance == KitAppearance::dark;
        const QImage image = shot(w.get(), dark ? "panel-live-dark.png" : "panel-live-light.png");
        EXPECT_EQ(image.width(), MenuPanelView::kWidth);
        EXPECT_EQ(QColor(image.pixel(5, 5)), dark ? QColor(40, 38, 36) : QColor(246, 244, 240));
        auto* controls = view->liveControls();
        ASSERT_NE(controls, nullptr);
        EXPECT_TRUE(controls->isVisibleTo(w.get()));
        for (const char* name : {"panel.controls.arrangement", "panel.controls.brightness", "panel.controls.warmth",
                                 "panel.controls.camera"})
            EXPECT_TRUE(w->findChild<QWidget*>(name)->isVisibleTo(w.get())) << name;
        int toggles = 0;
        // The search also returns hidden toggles, so each one adds its visibility as 0 or 1
        // instead of being counted outright.
        for (auto* t : widgetsOf<PanelRoundToggle>(w.get())) toggles += t->isVisibleTo(w.get());
        EXPECT_EQ(toggles, 4);
        EXPECT_EQ(view->headerStatus().text, PanelCopy(DisplaySenderLanguage::english).live);
    }
}

TEST_F(MenuPanelViewTest, TheBlockLeavesOutWhatTheSessionLacks) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    // Starts from the full session and takes three things away, so what is hidden below can be
    // traced to these lines.
    auto plain = liveSession("a", "Den iMac");
    plain.arrangement.reset();
    // Turning Night Shift off is enough to hide the warmth slider, though the session still says
    // that it supports the strength.
    plain.nightShift = false;
    plain.cameraInUseBy.reset();
    view->setContent(content({plain}));
    for (const char* name : {"panel.controls.arrangement", "panel.controls.warmth", "panel.controls.camera"})
        EXPECT_FALSE(w->findChild<QWidget*>(name)->isVisibleTo(w.get())) << name;
    // The brightness value was left in place, so its slider stays: the block drops single parts,
    // not the whole.
    EXPECT_TRUE(w->findChild<QWidget*>("panel.controls.brightness")->isVisibleTo(w.get()));
}

TEST_F(MenuPanelViewTest, ADragFromAPointThreeByHalfTheTravelWritesPointEightWithOneEdit) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({liveSession("a", "Den iMac")}));
    w->show();
    auto* slider = widgetOf<PanelLevelSlider>(w.get(), "panel.controls.brightness");
    ASSERT_NE(slider, nullptr);
    // The distance the knob can move is less simple than the slider's width, so it is taken from
    // the slider's own geometry for the width it has now.
    const double travel = PanelSliderGeometry{static_cast<double>(slider->width())}.travel();
    // The press need not hit the knob: the value moves by the distance dragged, not to the place
    // pressed.
    const QPointF from(20, 9);
    sendMouse(slider, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // One point of movement is still a click in the making, so neither an editing call nor a value
    // may go out.
    sendMouse(slider, QEvent::MouseMove, from + QPointF(1, 0), Qt::LeftButton);
    EXPECT_TRUE(calls.empty()) << "a move under two points is no drag";
    // A quarter of the travel from 0.3 stands for 0.55 and is far enough to begin the drag.
    sendMouse(slider, QEvent::MouseMove, from + QPointF(travel / 4, 0), Qt::LeftButton);
    EXPECT_TRUE(slider->dragging());
    // The panel rebuilds during the drag with the model's older value: the drag keeps its place.
    view->setContent(content({liveSession("a", "Den iMac")}));
    // Measured from the press, not from the last move: 0.3 and half the travel give 0.8. Had the
    // content set in between restarted the drag, the result would differ.
    sendMouse(slider, QEvent::MouseMove, from + QPointF(travel / 2, 0), Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, from + QPointF(travel / 2, 0), Qt::NoButton);
    // The least a drag may record is its start, one value and its end. Values written on the way
    // are allowed, so only the first, the last and the last but one are compared.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "editing a");
    EXPECT_EQ(calls.back(), "edited a");
    EXPECT_EQ(calls[calls.size() - 2], "brightness a " + std::to_string(0.8));
    // The rebuild in the middle of the drag must neither open a second edit nor close the first
    // one early.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "editing a"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "edited a"), 1);
}

TEST_F(MenuPanelViewTest, ArrowKeysAndAssistiveStepsStopAtOne) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    auto s = liveSession("a", "Den iMac");
    // So near the end that a step must be cut short: 0.97 and a sixteenth would be 1.0325, and the
    // value written has to be 1.
    s.brightness = 0.97;
    view->setContent(content({s}));
    auto* slider = widgetOf<PanelLevelSlider>(w.get(), "panel.controls.brightness");
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(slider, &right);
    // A key press is one finished change, so it writes its value without the editing pair that
    // encloses a drag.
    EXPECT_EQ(calls, (std::vector<std::string>{"brightness a " + std::to_string(1.0)})) << "no editing calls for keys";

    // Sets the model back to 0.3. The slider found above is used again, so it must be updated in
    // place and not replaced.
    view->setContent(content({liveSession("a", "Den iMac")}));
    calls.clear();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(), PanelCopy(DisplaySenderLanguage::english).brightness);
    // The value is read as a whole percentage in the user's locale, so 0.3 becomes 30 with that
    // locale's percent sign.
    EXPECT_EQ(face->text(QAccessible::Value), QLocale().toString(30) + QLocale().percent());
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    // One assistive step is a sixteenth: 0.3 less 0.0625 is 0.2375, recorded as "0.237500".
    EXPECT_EQ(calls, (std::vector<std::string>{"brightness a " + std::to_string(0.3 - 0.0625)}));
}

TEST_F(MenuPanelViewTest, TheKeyboardToggleAsksForThePermissionWhileTheIMacLacksIt) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    auto issue = liveSession("a", "Den iMac");
    // An issue that is merely present is enough, even with its fields at their defaults.
    issue.iMacInputPermissionIssue = IMacInputPermissionIssue{};
    struct Case {
        PanelSession session;
        // The same click has two meanings: with the issue it asks for the permission and must not
        // write the toggle as well, without it the toggle is written.
        std::string call;
    } cases[] = {{issue, "allow a"}, {liveSession("a", "Den iMac"), "toggle a keyboard on"}};
    for (const auto& c : cases) {
        calls.clear();
        MenuPanelView* view = nullptr;
        auto w = window(view);
        view->setContent(content({c.session}));
        auto* keyboard = widgetOf<PanelRoundToggle>(w.get(), "panel.toggle.keyboard");
        ASSERT_NE(keyboard, nullptr);
        click(keyboard);
        EXPECT_EQ(calls, (std::vector<std::string>{c.call}));
        // The recorded action changes no session and no new content follows, so a toggle that
        // flipped itself on the click would be caught here.
        EXPECT_FALSE(keyboard->isOn()) << "the toggle waits for the panel's new state";
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(keyboard);
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(face->state().checkable);
        // What a reader hears must match the state drawn, so the value is still off after the
        // click in both cases.
        EXPECT_EQ(face->text(QAccessible::Value), "Off");
    }
}

TEST_F(MenuPanelViewTest, TheArrangementSegmentsWriteAndRestWhileTheLidIsClosed) {
    struct Case {
        bool lidClosed;
        // With the lid closed the expected list is empty: the segments stay in place but a click
        // on them writes nothing.
        std::vector<std::string> calls;
    } cases[] = {{false, {"arrange a 1"}}, {true, {}}};
    for (const auto& c : cases) {
        calls.clear();
        MenuPanelView* view = nullptr;
        auto w = window(view);
        auto s = liveSession("a", "Den iMac");
        s.lidClosed = c.lidClosed;
        view->setContent(content({s}));
        w->show();
        auto* segments = widgetOf<PanelSegments>(w.get(), "panel.controls.arrangement");
        // Asked for after the show, when the segments have their width. Index 1 is the middle
        // segment, whose arrangement is recorded as 1.
        const QPointF mirror = QRectF(segments->segmentRect(1)).center();
        sendMouse(segments, QEvent::MouseButtonPress, mirror, Qt::LeftButton);
        sendMouse(segments, QEvent::MouseButtonRelease, mirror, Qt::NoButton);
        EXPECT_EQ(calls, c.calls) << c.lidClosed;
    }
}

// The painted segments are read as the arrangement's group of radio buttons,
// each with its title; the reader's press picks one as a click does.
TEST_F(MenuPanelViewTest, TheArrangementSegmentsAreReadAsRadioButtonsOfTheirTitles) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({liveSession("a", "Den iMac")}));
    w->show();
    // Lets the layout finish, as the rectangles compared below depend on where the segments
    // finally stand.
    testing::processQtEvents();
    auto* segments = widgetOf<PanelSegments>(w.get(), "panel.controls.arrangement");
    ASSERT_NE(segments, nullptr);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(segments);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name).toStdString(), copy.arrangement);
    // Must hold before the loop: it asks for three children by index and follows the pointers.
    ASSERT_EQ(group->childCount(), 3);
    // In the order of the segments from the left, so the index links title, rectangle and
    // selection.
    const std::string titles[] = {copy.extend, copy.mirror, copy.imacOnly};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* choice = group->child(i);
        ASSERT_NE(choice, nullptr) << i;
        EXPECT_EQ(choice->role(), QAccessible::RadioButton) << i;
        EXPECT_EQ(choice->text(QAccessible::Name).toStdString(), titles[i]) << i;
        // Exactly the selected segment is checked; the other two must say that they are not.
        EXPECT_EQ(choice->state().checked, segments->selected() == i) << i;
        // Looking a child up by index and finding the index of a child have to undo each other, or
        // a reader loses its place in the group.
        EXPECT_EQ(group->indexOfChild(choice), i);
        // Accessible rectangles are in screen coordinates, so the segment's corner is mapped while
        // its size stays as it is.
        const QRect area(segments->mapToGlobal(segments->segmentRect(i).topLeft()), segments->segmentRect(i).size());
        EXPECT_EQ(choice->rect(), area) << i;
    }
    calls.clear();
    // Presses the second radio button without any mouse event, and must end in the same call as a
    // click on that segment.
    group->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls, (std::vector<std::string>{"arrange a " + std::to_string(static_cast<int>(PanelArrangement::mirror))}));
}

TEST_F(MenuPanelViewTest, BrightnessModesAreTheUnfoldedSessionsNotTheFirsts) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    // This session stands first and supports the automatic mode, the live one does not. Reading
    // the modes from the first session would therefore add a mode to the list expected below.
    auto idle = session("first", "Attic", PanelPhase::idle);
    idle.supportsAutoBrightness = true;
    auto live = liveSession("second", "Den iMac");
    live.supportsAutoBrightness = false;
    view->setContent(content({idle, live}));
    EXPECT_EQ(view->liveControls()->brightnessModes(), (std::vector<LightMode>{LightMode::match, LightMode::manual}));
}

TEST_F(MenuPanelViewTest, IMacOnlyWithTheLidClosedDimsItsButton) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    for (bool closed : {true, false}) {
        calls.clear();
        MenuPanelView* view = nullptr;
        auto w = window(view);
        auto s = liveSession("a", "Den iMac");
        // With the picture on the iMac alone, the card offers the way back, and an open lid is the
        // condition for it.
        s.arrangement = PanelArrangement::imacOnly;
        s.lidClosed = closed;
        view->setContent(content({s}));
        shot(w.get(), closed ? "panel-imac-only-lid-closed.png" : "panel-imac-only.png");
        auto* button = widgetOf<PanelPrimaryButton>(w.get(), "panel.card.button");
        ASSERT_NE(button, nullptr);
        // Dimming and wording change together: the disabled button says what is needed instead of
        // what it would do.
        EXPECT_EQ(button->drawnOpacity(), closed ? 0.45 : 1.0);
        EXPECT_EQ(button->text().toStdString(), closed ? copy.lidOpen : copy.imacOnlyBack);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent to the view and not to the button, so the view itself has to pass Return on to the
        // card's button, and to hold it back while the lid is closed.
        QApplication::sendEvent(view, &enter);
        EXPECT_EQ(calls, closed ? std::vector<std::string>{} : std::vector<std::string>{"arrange a 0"});
    }
}

TEST_F(MenuPanelViewTest, APressedButtonShrinksAndLightensUnlessMotionIsStillOrItIsDisabled) {
    struct Case {
        bool reduced, lidClosed;
        // Opacity and width after the press has settled. Still motion removes the shrinking but
        // keeps the lighter look; a disabled button stays at its dimmed 0.45 and full size whether
        // pressed or not.
        double opacity, across;
    } cases[] = {{false, false, 0.85, 0.95}, {true, false, 0.85, 1}, {false, true, 0.45, 1}};
    for (const auto& c : cases) {
        MenuPanelView* view = nullptr;
        auto w = window(view, KitAppearance::light, false, c.reduced);
        auto s = liveSession("a", "Den iMac");
        s.arrangement = PanelArrangement::imacOnly;
        s.lidClosed = c.lidClosed;
        view->setContent(content({s}));
        w->show();
        auto* button = widgetOf<PanelPrimaryButton>(w.get(), "panel.card.button");
        ASSERT_NE(button, nullptr);
        const QPointF at = QRectF(button->rect()).center();
        sendMouse(button, QEvent::MouseButtonPress, at, Qt::LeftButton);
        // Only the first case animates its scale, so only there is a value between the two ends to
        // be seen.
        if (!c.reduced && !c.lidClosed) {
            clock->advance(45, 5);
            EXPECT_GT(button->drawnScale().width(), 0.95) << "half way into the press";
            EXPECT_LT(button->drawnScale().width(), 1);
        }
        // By now the press has ended in each case, so the numbers can be compared almost exactly.
        clock->advance(100, 10);
        EXPECT_NEAR(button->drawnOpacity(), c.opacity, 1e-9) << c.reduced << c.lidClosed;
        EXPECT_NEAR(button->drawnScale().width(), c.across, 1e-9) << c.reduced << c.lidClosed;
        sendMouse(button, QEvent::MouseButtonRelease, at, Qt::NoButton);
        // Time enough for the release to settle, after which the scale has to be exactly 1 both
        // ways again.
        clock->advance(800);
        EXPECT_EQ(button->drawnScale(), QSizeF(1, 1));
    }
}

TEST_F(MenuPanelViewTest, TheProblemDetailGivesItsTimeFromTheFirstTickAfterAMinute) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    // Declared before the window, so it outlives the view that reads it through the lambda below.
    double wall = 1'700'000'000;
    MenuPanelView* view = nullptr;
    auto w = window(view);
    // Captured by reference: each time the test adds seconds to wall, the view sees the later time
    // on its next reading.
    view->setWallClock([&wall] { return wall; });
    auto s = session("p", "Den iMac", PanelPhase::problem);
    s.problemSince = wall;
    s.reach = LinkReach::pictured;
    view->setContent(content({s}));
    const std::string advice = fillPlaceholders(copy.pictureStoppedAdvice, {{"name", "Den iMac"}});
    // Ticks at 15, 30 and 45 s must leave the plain advice as it is, with no time in it yet.
    for (int tick = 1; tick <= 3; ++tick) {
        wall += 15;
        // Called by hand, so the test need not wait for a real timer.
        view->problemTick();
        EXPECT_EQ(texts(w.get(), "panel.card.line"), (std::vector<std::string>{advice})) << tick * 15 << " s";
    }
    wall += 15;  // 60 s
    view->problemTick();
    const auto lines = texts(w.get(), "panel.card.line");
    // The later wording replaces the advice; it does not come as a second line below it. The index
    // used next depends on this too.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0], advice);
    EXPECT_NE(lines[0].find("Den iMac is still plugged in"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("%{"), std::string::npos) << lines[0];
    shot(w.get(), "panel-problem-at-time.png");
}

TEST_F(MenuPanelViewTest, TheControlsFoldAwayAfterTheSessionStops) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({liveSession("a", "Den iMac")}));
    w->show();
    auto* controls = view->liveControls();
    ASSERT_TRUE(controls->isVisibleTo(w.get()));
    auto stopped = liveSession("a", "Den iMac");
    // Only the phase changes. Brightness, warmth and the rest are still set, so it is the phase
    // that closes the block.
    stopped.phase = PanelPhase::idle;
    view->setContent(content({stopped}));
    clock->advance(190);
    EXPECT_TRUE(controls->isVisibleTo(w.get())) << "half way through the 380 ms fold";
    // During the fold the maximum height is what shrinks, while the size hint still gives the full
    // height of the controls.
    EXPECT_LT(controls->maximumHeight(), controls->sizeHint().height());
    // 190 and 200 make 390 ms, just past the 380 ms of the fold.
    clock->advance(200);
    EXPECT_FALSE(controls->isVisibleTo(w.get()));
}

TEST_F(MenuPanelViewTest, TheHeaderDotBloomsWhenItTurnsLiveNotWhenFirstShown) {
    struct Case {
        bool reduced;
        double bloomsAfterTurn;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        MenuPanelView* view = nullptr;
        auto w = window(view, KitAppearance::light, false, c.reduced);
        view->setContent(content({liveSession("a", "Den iMac")}));
        w->show();
        // Long enough for a bloom to have run and been counted, had the first content started one.
        clock->advance(600);
        EXPECT_EQ(view->headerDot()->blooms(), 0) << "first shown live: no bloom";
        // Connecting comes in between because the bloom belongs to the change into live; giving
        // live content twice in a row would be no change.
        view->setContent(content({session("a", "Den iMac", PanelPhase::connecting)}));
        view->setContent(content({liveSession("a", "Den iMac")}));
        clock->advance(100);
        // One comparison for both cases: above full size with motion, exactly not so when motion
        // is reduced.
        EXPECT_EQ(view->headerDot()->scale() > 1.0, !c.reduced) << "swelling at 100 ms";
        clock->advance(600);
        // Counted once the bloom is over, 700 ms after the turn, when the dot must also be back at
        // its own size.
        EXPECT_EQ(view->headerDot()->blooms(), c.bloomsAfterTurn) << c.reduced;
        EXPECT_EQ(view->headerDot()->scale(), 1);
    }
}

TEST_F(MenuPanelViewTest, DiscsDrawTheirStillFrame) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({liveSession("a", "Den iMac")}));
    auto* row = w->findChild<QWidget*>("panel.row");
    ASSERT_NE(row, nullptr);
    // Searched below the row only, as the toggles of the live block have discs of their own.
    auto discs = widgetsOf<PanelDisc>(row);
    ASSERT_EQ(discs.size(), 1u);
    auto* disc = discs.front();
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->pose(), (PanelDiscPose{1, 1, 1})) << "a live row's disc is lit";
    // A frame names a glyph and a time, and holds just the discs that show this glyph. At time 0
    // the row's disc, lit a moment ago, goes back to the start of its change.
    view->setDiscFrame(PanelDiscFrame{TarnGlyph::display, 0});
    EXPECT_EQ(disc->pose(), (PanelDiscPose{0, 1, 0})) << "the frame's start: empty, plain glyph";
    auto* toggle = widgetOf<PanelRoundToggle>(w.get(), "panel.toggle.follow");
    EXPECT_EQ(toggle->disc()->pose(), (PanelDiscPose{1, 1, 1})) << "another glyph's frame leaves it be";
    // Stops the disc in the middle of its change, so the saved picture shows the same moment on
    // each run.
    view->setDiscFrame(PanelDiscFrame{TarnGlyph::display, 150});
    shot(w.get(), "panel-disc-150ms.png");
}

TEST_F(MenuPanelViewTest, TheSpinnerTurnsOnlyWhereLoopsAreAllowed) {
    struct Case {
        bool reduced;
        // 90 degrees in 200 ms means a full turn takes 800 ms. With reduced motion the spinner is
        // still shown, it just stands.
        double angleAt200;
    } cases[] = {{false, 90}, {true, 0}};
    for (const auto& c : cases) {
        MenuPanelView* view = nullptr;
        auto w = window(view, KitAppearance::light, false, c.reduced);
        view->setContent(content({session("c", "Den iMac", PanelPhase::connecting)}));
        w->show();
        testing::processQtEvents();
        auto spinners = widgetsOf<PanelSpinner>(w.get());
        ASSERT_EQ(spinners.size(), 1u);
        ASSERT_TRUE(spinners[0]->isVisibleTo(w.get()));
        clock->advance(200);
        EXPECT_NEAR(spinners[0]->angle(), c.angleAt200, 1e-6) << "a quarter turn in 200 ms, or none";
        view->setContent(content({session("c", "Den iMac", PanelPhase::idle)}));
        // Out of connecting the spinner fades over the row's 160 ms.
        clock->advance(80);
        // Half of the 160 ms gives half the opacity, and in the reduced case too: only the endless
        // turning is dropped, not the fade.
        EXPECT_NEAR(spinners[0]->opacity(), 0.5, 1e-6);
        // Brings the fade exactly to its end, where the spinner must be hidden and not just
        // transparent.
        clock->advance(80);
        EXPECT_FALSE(spinners[0]->isVisibleTo(w.get()));
    }
}

TEST_F(MenuPanelViewTest, AToggleTurnedOnFillsItsDiscAndSwapsItsGlyphAt120Ms) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    auto s = liveSession("a", "Den iMac");
    // The follow toggle shows Night Shift, so this makes it start in the off pose.
    s.nightShift = false;
    view->setContent(content({s}));
    w->show();
    auto* follow = widgetOf<PanelRoundToggle>(w.get(), "panel.toggle.follow");
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->disc()->pose(), (PanelDiscPose{0, 1, 0}));
    s.nightShift = true;
    view->setContent(content({s}));
    // Just short of the swap: the fill is already growing while the glyph is still the plain one.
    clock->advance(110, 10);
    EXPECT_EQ(follow->disc()->pose().glyphOn, 0) << "the plain glyph until 120 ms";
    EXPECT_GT(follow->disc()->pose().scale, 0);
    EXPECT_LT(follow->disc()->pose().scale, 1);
    // 110 and 20 make 130 ms. The two readings enclose the 120 ms mark without depending on the
    // exact instant.
    clock->advance(20, 10);
    EXPECT_EQ(follow->disc()->pose().glyphOn, 1);
    // Well past the end, so the pose has to be the full one, the same as a toggle first shown on.
    clock->advance(200);
    EXPECT_EQ(follow->disc()->pose(), (PanelDiscPose{1, 1, 1}));
}

TEST_F(MenuPanelViewTest, ANewArrangementCrossfadesUnlessMotionIsReduced) {
    struct Case {
        bool reduced;
        // Progress after 90 ms: half of a 180 ms fade, or already 1 when motion is reduced and the
        // new segment shows at once.
        double at90;
    } cases[] = {{false, 0.5}, {true, 1}};
    for (const auto& c : cases) {
        MenuPanelView* view = nullptr;
        auto w = window(view, KitAppearance::light, false, c.reduced);
        auto s = liveSession("a", "Den iMac");
        view->setContent(content({s}));
        w->show();
        testing::processQtEvents();
        auto* segments = widgetOf<PanelSegments>(w.get(), "panel.controls.arrangement");
        ASSERT_NE(segments, nullptr);
        // A value of 1 means that nothing is fading, so the first content appears without a
        // crossfade.
        EXPECT_EQ(segments->crossfade(), 1);
        s.arrangement = PanelArrangement::mirror;
        view->setContent(content({s}));
        clock->advance(90);
        EXPECT_NEAR(segments->crossfade(), c.at90, 1e-6) << c.reduced;
        clock->advance(90);
        EXPECT_EQ(segments->crossfade(), 1);
        // The selection has moved to the new arrangement by the end in both cases; reduced motion
        // takes away the fade, not the change.
        EXPECT_EQ(segments->selected(), 1);
    }
}

TEST_F(MenuPanelViewTest, TheCardsWrappedLinesSitSixteenPointsApartOrTheirOwnHeight) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    auto problem = session("p", "Den iMac", PanelPhase::problem);
    view->setContent(content({problem}));
    shot(w.get(), "panel-card-lines.png");
    auto* line = widgetOf<KitText>(w.get(), "panel.card.line");
    ASSERT_NE(line, nullptr);
    // Lines 16 apart, or as far as a line is tall when it is taller.
    const double height = line->lineHeight();
    // A line of 15 gives a pitch of 16; a line of 20 would give 20, so that tall lines never
    // overlap.
    const double pitch = std::max(16.0, height);
    // At this width the text fits on one line, and one line takes its own height with no pitch
    // added.
    EXPECT_EQ(line->heightForWidth(5000), static_cast<int>(std::ceil(height)));
    for (const int width : {60, 100, 200}) {
        const int wrapped = line->heightForWidth(width);
        // Works the number of lines back from the height: with a line of 15 and a pitch of 16, a
        // height of 47 gives 32 / 16 + 1 = 3 lines.
        const int lines = static_cast<int>(std::lround((wrapped - height) / pitch)) + 1;
        // A single line would pass the next check without saying anything about the distance
        // between lines.
        ASSERT_GT(lines, 1) << width;
        // Since the count is rounded, this asks whether the height fits a whole number of pitches;
        // the point of tolerance covers rounding up to whole pixels.
        EXPECT_NEAR(wrapped, height + (lines - 1) * pitch, 1.0) << width << ": " << lines << " lines";
    }
}

}  // namespace
}  // namespace tarnwick
