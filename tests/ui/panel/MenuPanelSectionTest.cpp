// The menu panel's body as a person sees it: which session's row each body
// shows (one at most, whatever the other sessions), where the asking and
// locked cards sit, what a row click does, the watch card and the plain
// watch button under a live session's controls, and the row's status line.

#include "tests/ui/panel/MenuPanelViewFixture.hpp"
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

#include "kit/qt/WatchCard.hpp"
#include "tests/kit/ToolTipShown.hpp"
#include "ui/panel/qt/PanelDeviceRow.hpp"
#include "ui/panel/qt/PanelPlainButton.hpp"

namespace tarnwick {
namespace {

using namespace testing::panel;

class MenuPanelSectionTest : public MenuPanelViewFixture {
protected:
    // Maps the widget's origin into an ancestor, so widgets with different parents can be compared
    // on one scale.
    static int top(QWidget* w, QWidget* in) { return w->mapTo(in, QPoint()).y(); }
    // One past the last pixel row. Two widgets that touch give bottom(a) == top(b), and a gap of 8
    // is exactly bottom + 8.
    static int bottom(QWidget* w, QWidget* in) { return top(w, in) + w->height(); }
    // A widget that doesn't exist counts as not visible. isVisibleTo asks whether it would show if
    // the window did, so it also works before the window is shown.
    static bool visible(QWidget* w, const char* name) {
        auto* found = w->findChild<QWidget*>(name);
        return found && found->isVisibleTo(w);
    }
};

// The body's row and nothing else: a second session never adds its own row.
TEST_F(MenuPanelSectionTest, EachBodyShowsOnlyItsOwnSessionsRow) {
    using Kind = PanelBody::Kind;
    auto idle = [](const char* id, const char* name) { return session(id, name, PanelPhase::idle); };
    auto live = [](const char* id, const char* name) { return liveSession(id, name); };
    // The special sessions are copies of a plain one with one field changed, so the body kind they
    // lead to comes from that field.
    auto asking = live("a", "Den iMac");
    asking.iMacAsking = true;
    auto locked = live("a", "Den iMac");
    locked.receiverCondition = 0x01;
    auto imacOnly = live("a", "Den iMac");
    imacOnly.arrangement = PanelArrangement::imacOnly;
    auto denied = idle("a", "Den iMac");
    denied.cableIssue = CableGuide::Issue::localNetworkDenied;
    auto files = idle("a", "Den iMac");
    files.driveFilesOpen = true;
    const PanelPermissionIssue screen{"Allow it", "Needed.", "", TarnPermission::screenRecording};
    // rows holds the names expected in the body; card and controls say whether those parts show.
    // The order of sessions matters in the cases: a denied or troubled first session wins over a
    // live second one, a connecting or live second one wins over an idle first, and with two idle
    // ones the first is shown.
    struct Case {
        Kind kind;
        std::vector<PanelSession> sessions;
        bool screenRecording;
        std::vector<std::string> rows;
        bool card, controls;
    } cases[] = {
        {Kind::noIMac, {}, false, {}, true, false},
        {Kind::screenRecording, {live("a", "Den iMac"), idle("b", "Attic")}, true, {}, true, false},
        {Kind::localNetwork, {denied, live("b", "Attic")}, false, {}, true, false},
        {Kind::imacAsking, {asking, idle("b", "Attic")}, false, {"Den iMac"}, true, false},
        {Kind::imacOnly, {imacOnly, idle("b", "Attic")}, false, {}, true, false},
        {Kind::problem, {session("a", "Den iMac", PanelPhase::problem), live("b", "Attic")}, false, {}, true, false},
        {Kind::imacLocked, {locked, idle("b", "Attic")}, false, {"Den iMac"}, true, false},
        {Kind::filesOpen, {files, idle("b", "Attic")}, false, {}, true, false},
        {Kind::connecting, {idle("a", "Den iMac"), session("b", "Attic", PanelPhase::connecting)}, false, {"Attic"},
         false, false},
        {Kind::live, {idle("a", "Den iMac"), live("b", "Attic")}, false, {"Attic"}, false, true},
        {Kind::ready, {idle("a", "Den iMac"), idle("b", "Attic")}, false, {"Den iMac"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // window() sets this pointer; the window it returns has to stay in scope for as long as
        // the view is used.
        MenuPanelView* view = nullptr;
        auto w = window(view);
        PanelContent shown = content(c.sessions);
        // The permission belongs to the whole panel, not to a session, so it is set on the
        // content. The case has a live session too, to show that the permission card still takes
        // over the body.
        if (c.screenRecording) shown.permissionIssue = screen;
        view->setContent(shown);
        w->show();
        testing::processQtEvents();
        // Stops here if the wrong body was chosen, since the widget checks below would then just
        // repeat that failure.
        ASSERT_EQ(view->body().kind, c.kind);
        EXPECT_EQ(texts(w.get(), "panel.row.name"), c.rows);
        EXPECT_EQ(visible(w.get(), "panel.card"), c.card);
        // Asked relative to the window, so a hidden parent counts as well as the controls' own
        // state.
        EXPECT_EQ(view->liveControls()->isVisibleTo(w.get()), c.controls);
        auto* section = w->findChild<QWidget*>("panel.section");
        EXPECT_EQ(section->isVisibleTo(w.get()), !c.rows.empty()) << "an empty section takes no room";
        if (c.controls) {
            auto* row = w->findChild<QWidget*>("panel.row");
            EXPECT_EQ(top(view->liveControls(), w.get()), bottom(row, w.get())) << "the controls follow the row at once";
        }
    }
}

// The asking and locked cards sit 8 under their session's row; the other
// cards lead the body, right under the header.
TEST_F(MenuPanelSectionTest, TheAskingAndLockedCardsSitUnderTheirRow) {
    // The expected words come from the same copy object that the panel's English content uses, so
    // a change of wording doesn't break this test.
    const PanelCopy copy(DisplaySenderLanguage::english);
    auto locked = session("a", "Den iMac", PanelPhase::streaming);
    locked.receiverCondition = 0x01;
    auto asking = session("a", "Den iMac", PanelPhase::streaming);
    asking.iMacAsking = true;
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({locked, session("b", "Attic", PanelPhase::idle)}));
    shot(w.get(), "panel-locked.png");
    EXPECT_EQ(texts(w.get(), "panel.card.more"), (std::vector<std::string>{copy.imacLockedMore}));
    EXPECT_EQ(texts(w.get(), "panel.row.line"), (std::vector<std::string>{copy.imacLockedState}));
    EXPECT_FALSE(view->liveControls()->isVisibleTo(w.get()));
    // The card is looked up once and used through all three contents, which relies on the panel
    // keeping one card widget and moving it. The row is different: it is gone for the problem body
    // and has to be found again afterwards.
    auto* card = w->findChild<QWidget*>("panel.card");
    auto* row = w->findChild<QWidget*>("panel.row");
    EXPECT_EQ(top(card, w.get()), bottom(row, w.get()) + 8) << "the card sits 8 under the row";
    auto* pill = w->findChild<QWidget*>("panel.pill");
    // A problem's card comes without a row, right under the header.
    view->setContent(content({session("a", "Den iMac", PanelPhase::problem), session("b", "Attic", PanelPhase::idle)}));
    // Changing the content changes the height needed. The window is resized and the events run
    // before any position is read, or the old layout would be measured.
    w->adjustSize();
    testing::processQtEvents();
    EXPECT_EQ(w->findChild<QWidget*>("panel.row"), nullptr);
    // A limit rather than an exact distance: less than 12 below the pill leaves no room for a row
    // in between.
    EXPECT_LT(top(card, w.get()), bottom(pill, w.get()) + 12);
    view->setContent(content({asking}));
    w->adjustSize();
    testing::processQtEvents();
    shot(w.get(), "panel-asking.png");
    row = w->findChild<QWidget*>("panel.row");
    // The row was absent in the step before, so a missing one must stop the test before its
    // position is read.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(top(card, w.get()), bottom(row, w.get()) + 8) << "the asking card under its row again";
    EXPECT_EQ(texts(w.get(), "panel.card.title"), (std::vector<std::string>{copy.imacAskingTitle}));
}

TEST_F(MenuPanelSectionTest, ARowClickConnectsOrDisconnectsByItsPhase) {
    struct Case {
        PanelPhase phase;
        std::string call;
    } cases[] = {{PanelPhase::idle, "connect a"}, {PanelPhase::connecting, "disconnect a"},
                 {PanelPhase::streaming, "disconnect a"}};
    for (const auto& c : cases) {
        // The list belongs to the fixture and outlives a loop turn, so it is emptied to keep an
        // earlier case's call out of the comparison.
        calls.clear();
        MenuPanelView* view = nullptr;
        auto w = window(view);
        view->setContent(content({session("a", "Den iMac", c.phase)}));
        w->adjustSize();
        click(w->findChild<QWidget*>("panel.row"));
        // Comparing the whole list also catches a click that runs twice or triggers a second
        // action.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }
}

TEST_F(MenuPanelSectionTest, TheWatchCardFillsTheBodyOutsideReady) {
    // The session is live, so without the watch its row and controls would fill the body. That
    // makes their absence below meaningful.
    PanelContent c = content({liveSession("a", "Den iMac")});
    c.watchSwitch = true;
    c.watch = PanelWatch{PanelWatchPhase::preparing, "Den iMac", true};
    c.watch->card.title = "Watch on Den iMac";
    c.watchTarget = "a";
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(c);
    // While the watch is under way the header speaks for the watch and not for the session.
    EXPECT_EQ(view->headerStatus(), panelWatchStatus(*c.watch, DisplaySenderLanguage::english));
    EXPECT_EQ(texts(w.get(), "watch.card.title"), std::vector<std::string>{"Watch on Den iMac"});
    EXPECT_FALSE(view->liveControls()->isVisibleTo(w.get()));
    EXPECT_TRUE(texts(w.get(), "panel.row.name").empty()) << "nothing else in the body";
    // The same content goes back into the same view with just the phase changed, so this also
    // covers leaving the watch card again, not merely starting without it.
    c.watch->phase = PanelWatchPhase::ready;
    view->setContent(c);
    EXPECT_FALSE(view->watchCard()->isVisibleTo(w.get()));
    auto* button = w->findChild<QWidget*>("panel.watch.button");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisibleTo(w.get())) << "ready: the live section offers watching";
}

// Outside `ready` the body is the watch card alone, drawn from the texts the
// watch hands the panel; its button gives the watch's action to the target,
// and a phase without an action shows none. Whatever the sessions' own body
// would be, no other card, row or control shows meanwhile.
TEST_F(MenuPanelSectionTest, TheWatchCardsButtonGivesThePhasesActionToTheTarget) {
    // Goes into the failed case, to show that a session problem, which would normally bring its
    // own card, gives way to the watch card.
    auto problem = session("b", "Attic", PanelPhase::problem);
    // openLid has a button and an action but is disabled, so no call may come from it. returning
    // has neither a button nor an action.
    struct Case {
        PanelWatchPhase phase;
        const char* button;  // none: no button
        const char* action;
        bool enabled;
        std::vector<PanelSession> sessions;
    } cases[] = {
        {PanelWatchPhase::watching, "Come back", "comeBack", true, {liveSession("a", "Den iMac")}},
        {PanelWatchPhase::failed, "Watch on iMac", "retry", true, {liveSession("a", "Den iMac"), problem}},
        {PanelWatchPhase::localPlayback, "Take the display", "takeDisplay", true, {session("a", "Den", PanelPhase::idle)}},
        {PanelWatchPhase::openLid, "Open the lid", "openLid", false, {liveSession("a", "Den iMac")}},
        {PanelWatchPhase::returning, nullptr, nullptr, false, {liveSession("a", "Den iMac")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        calls.clear();
        PanelContent shown = content(c.sessions);
        shown.watchSwitch = true;
        shown.watch = PanelWatch{c.phase, "Den iMac", true};
        shown.watch->card.title = "Den iMac " + std::to_string(static_cast<int>(c.phase));
        shown.watch->card.footer = "The video keeps playing here.";
        // Left unset for a null button: the missing title is what makes the card show no button.
        if (c.button) shown.watch->card.buttonTitle = c.button;
        shown.watch->card.buttonEnabled = c.enabled;
        if (c.action) shown.watch->action = c.action;
        shown.watchTarget = "a";
        MenuPanelView* view = nullptr;
        auto w = window(view);
        view->setContent(shown);
        shot(w.get(), "panel-watch-card.png");
        EXPECT_EQ(texts(w.get(), "watch.card.title"), std::vector<std::string>{shown.watch->card.title});
        auto* button = w->findChild<QAbstractButton*>("watch.card.button");
        // The button widget exists in every phase and is hidden when unused, so the check for
        // presence comes before the one for visibility.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isVisibleTo(w.get()), c.button != nullptr);
        for (const char* other : {"panel.card", "panel.section", "panel.row"})
            EXPECT_FALSE(visible(w.get(), other)) << other << " shows beside the watch card";
        // The checks below build strings from button and action, which are both null in this case.
        if (!c.button) continue;
        EXPECT_EQ(button->text().toStdString(), c.button);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        // Narrower than its size hint, the button would cut its words off.
        EXPECT_GE(button->width(), button->sizeHint().width()) << "its words whole";
        // QAbstractButton::click does nothing on a disabled button, so this line serves the
        // enabled and the disabled case alike.
        button->click();
        // The recorded call holds the target and the action, for example "watch a comeBack".
        const std::vector<std::string> want = {std::string("watch a ") + c.action};
        EXPECT_EQ(calls, c.enabled ? want : std::vector<std::string>{});
    }
}

// Watching is offered by a plain button with its words, 8 under the live
// controls, only under the live session that the watch works with.
TEST_F(MenuPanelSectionTest, TheWatchButtonIsAPlainButtonUnderTheControls) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    // Each hidden case differs from the shown one in one thing: the target is the idle session a,
    // or the phase is no longer ready and the watch card has the body.
    struct Case {
        const char* target;
        PanelWatchPhase phase;
        bool shown;
    } cases[] = {{"b", PanelWatchPhase::ready, true},
                 {"a", PanelWatchPhase::ready, false},
                 {"b", PanelWatchPhase::watching, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(static_cast<int>(c.phase)));
        calls.clear();
        PanelContent shown = content({session("a", "Attic", PanelPhase::idle), liveSession("b", "Den iMac")});
        shown.watchSwitch = true;
        shown.watch = PanelWatch{c.phase, "Den iMac", true};
        shown.watchTarget = c.target;
        MenuPanelView* view = nullptr;
        auto w = window(view);
        view->setContent(shown);
        w->show();
        testing::processQtEvents();
        // The cast is part of the check: a widget with the right name but another type gives null
        // and fails.
        auto* button = dynamic_cast<PanelPlainButton*>(w->findChild<QWidget*>("panel.watch.button"));
        ASSERT_NE(button, nullptr) << "a button of its own, not a menu row";
        // When watching isn't offered the button is still there but hidden, as the ASSERT above
        // runs for all three cases.
        EXPECT_EQ(button->isVisibleTo(w.get()), c.shown);
        if (!c.shown) continue;
        shot(w.get(), "panel-watch-button.png");
        EXPECT_EQ(button->text().toStdString(), copy.watchOnIMac);
        EXPECT_EQ(top(button, w.get()), bottom(view->liveControls(), w.get()) + 8);
        EXPECT_GE(button->width(), button->sizeHint().width()) << "its words whole";
        click(button);
        // Starting carries no action after the target, unlike the calls from the watch card's
        // button.
        EXPECT_EQ(calls, std::vector<std::string>{"watch b"});
    }
}

// A changed status line swaps in on the row that stays; a ready line is
// never red.
TEST_F(MenuPanelSectionTest, TheRowLineSwapsInWhileTheRowStays) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    for (const KitAppearance appearance : {KitAppearance::light, KitAppearance::dark}) {
        // Used for picking file names, so that the second appearance doesn't write over the first
        // one's pictures.
        const bool dark = appearance == KitAppearance::dark;
        MenuPanelView* view = nullptr;
        auto w = window(view, appearance);
        view->setContent(content({session("a", "Den iMac", PanelPhase::connecting)}));
        w->show();
        testing::processQtEvents();
        auto* line = widgetOf<TextSwapView>(w.get(), "panel.row.line");
        ASSERT_NE(line, nullptr);
        // Kept as a copy, since the widget's own text changes with the next content.
        const QString connecting = line->text();
        // The first line shows at once: nothing swaps in when the row appears.
        const QImage first = shot(w.get(), dark ? "panel-row-connecting-dark.png" : "panel-row-connecting-light.png");
        // More than five ink pixels is enough to tell drawn words from an empty line, without
        // depending on the font.
        EXPECT_GT(inkPixels(first, QRect(line->mapTo(w.get(), QPoint(0, 0)), line->size())), 5);
        view->setContent(content({session("a", "Den iMac", PanelPhase::streaming)}));
        // Compares the pointers: a rebuilt row would come with a new line widget, which has no old
        // text to swap from.
        EXPECT_EQ(widgetOf<TextSwapView>(w.get(), "panel.row.line"), line) << "the line is kept, so it can swap";
        EXPECT_NE(line->text(), connecting);
        // An animation asks the fixture's clock for frames, so a count above zero shows that the
        // change is animated and not set at once.
        EXPECT_GT(clock->activeFrames(), 0u) << "the new line swaps in";
        // Moves the test's clock past the end of the swap, without any real waiting. The next
        // change then starts from a line at rest.
        clock->advance(1000);
        view->setContent(content({session("a", "Den iMac", PanelPhase::idle)}));
        clock->advance(1000);
        const QImage ready = shot(w.get(), dark ? "panel-row-ready-dark.png" : "panel-row-ready-light.png");
        // Measured again after the swap, as the line's size may have followed its new text.
        const QRect area(line->mapTo(w.get(), QPoint(0, 0)), line->size());
        EXPECT_EQ(redPixels(ready, area), 0) << "a ready line is not red";
    }
}

// The row itself draws a problem's line in red.
TEST_F(MenuPanelSectionTest, ARowInTroubleDrawsItsLineRed) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    for (const KitAppearance appearance : {KitAppearance::light, KitAppearance::dark}) {
        MotionWindow::Sources sources;
        sources.clock = clock;
        sources.appearance = [appearance] { return std::optional(appearance); };
        // The row is driven directly here. In the panel a session's problem is shown as a card
        // without a row, so the view would offer nothing to measure.
        auto* row = new PanelDeviceRow;
        MotionWindow w(row, sources);
        w.resize(280, row->sizeHint().height());
        auto problem = session("a", "Den iMac", PanelPhase::problem);
        // The headline becomes the row's line word for word, which the text check below relies on.
        problem.problemHeadline = "The picture stopped";
        row->show(problem, PanelRowPhase::problem, copy, false);
        const QImage image = shot(&w, appearance == KitAppearance::dark ? "panel-row-problem-dark.png"
                                                                        : "panel-row-problem-light.png");
        auto* line = widgetOf<TextSwapView>(&w, "panel.row.line");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(), "The picture stopped");
        // Counts red just inside the line's own rectangle, so red elsewhere in the row can't make
        // this pass. More than five pixels leaves room for differences in how text is smoothed.
        EXPECT_GT(redPixels(image, QRect(line->mapTo(&w, QPoint(0, 0)), line->size())), 5) << "the problem line is red";
    }
}

// The row's name is one line: a name too long for the row ends with "…"
// inside it, and the whole name stays its accessible name and tooltip.
TEST_F(MenuPanelSectionTest, ARowsNameTooLongForItEndsWithAnEllipsis) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    const std::string longName = "The iMac in the upstairs room by the door";
    // The short name is the counter-check: it has to stay unshortened and without a tooltip in the
    // same width of 280.
    for (const std::string& name : {std::string("Den iMac"), longName}) {
        MotionWindow::Sources sources;
        sources.clock = clock;
        auto* row = new PanelDeviceRow;
        MotionWindow w(row, sources);
        row->show(session("a", name, PanelPhase::idle), PanelRowPhase::ready, copy, false);
        w.resize(280, row->sizeHint().height());
        w.show();
        // The label gets its final width when the layout has run, and the shortening depends on
        // that width, so the text is read after the events.
        QCoreApplication::processEvents();
        auto* label = widgetOf<QLabel>(&w, "panel.row.name");
        ASSERT_NE(label, nullptr);
        const QString shown = label->text();
        // Measures the text with the label's own font, so it catches words that are cut off at the
        // edge without an ellipsis.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << name;
        // Holds for both names: a screen reader gets the full name even where the drawn one is
        // shortened.
        EXPECT_EQ(label->accessibleName().toStdString(), name);
        if (name == longName) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // The ellipsis is one character, so dropping the last one leaves the part kept from
            // the name. It must be the name's beginning, which rules out shortening in the middle.
            EXPECT_TRUE(QString::fromStdString(name).startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(testing::toolTipWords(label->toolTip()).toStdString(), name);
        } else {
            EXPECT_EQ(shown.toStdString(), name);
            EXPECT_TRUE(label->toolTip().isEmpty());
        }
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

using namespace testing::panel;

// Looks at the header alone, with watch statuses as its texts because they contain the iMac's name
// and can be made as long as needed.
class MenuPanelHeaderTest : public MenuPanelViewFixture {
protected:
    static PanelContent watching(PanelWatchPhase phase, const std::string& name, DisplaySenderLanguage language) {
        PanelContent c = content({liveSession("a", name)});
        // The language and the copy are separate fields and must be set together, or the panel
        // would mix two languages.
        c.language = language;
        c.copy = PanelCopy(language);
        c.watchSwitch = true;
        c.watch = PanelWatch{phase, name, true};
        c.watch->card.title = "Watch";
        c.watchTarget = "a";
        return c;
    }
    // The lines the pill's text needs at the width it was given.
    static int lines(QWidget* text) {
        // Lays the text out again at the width it has, with a height so large that it never limits
        // the result. The cast requires the caller to pass the pill's TextSwapView.
        const QFontMetricsF m(text->font());
        const QRectF needed = m.boundingRect(QRectF(0, 0, text->width(), 1e6), Qt::TextWordWrap,
                                             static_cast<TextSwapView*>(text)->text());
        // Rounding absorbs the small difference between the measured height and whole line
        // spacings: 47 at a spacing of 16 is 2.94 and counts as 3 lines.
        return static_cast<int>(std::lround(needed.height() / m.lineSpacing()));
    }
};

// Whatever its length, the header's status is drawn whole beside the whole
// app name: one line where it fits, more lines (and a taller header) where not.
TEST_F(MenuPanelHeaderTest, ThePillWrapsOnlyWhenItsTextDoesNotFitAndTheHeaderGrows) {
    const std::string longName = "The iMac in the upstairs room by the door";  // 41 characters
    // The English cases state whether the text wraps. The German and French ones leave it open, so
    // a new translation doesn't break them, but the geometry checks still apply.
    struct Case {
        const char* file;
        PanelWatchPhase phase;
        std::string name;
        DisplaySenderLanguage language;
        std::optional<bool> wraps;  // none: either, as the language's words come
    } cases[] = {
        {"header-short.png", PanelWatchPhase::watching, "Den iMac", DisplaySenderLanguage::english, false},
        {"header-long-name.png", PanelWatchPhase::watching, longName, DisplaySenderLanguage::english, true},
        {"header-de-failed.png", PanelWatchPhase::failed, "Den iMac", DisplaySenderLanguage::german, std::nullopt},
        {"header-fr-permission.png", PanelWatchPhase::permissionRequired, "Den iMac", DisplaySenderLanguage::french,
         std::nullopt},
    };
    // Filled by the first English case and compared with in the second. Since that one wraps and
    // the first doesn't, equal values mean that the panel grew by just as much as the pill.
    std::optional<int> bodyHeight;  // the panel below its header, the same for both English cases
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MenuPanelView* view = nullptr;
        auto w = window(view);
        view->setContent(watching(c.phase, c.name, c.language));
        shot(w.get(), c.file);
        auto* title = w->findChild<QWidget*>("panel.title");
        auto* pill = w->findChild<QWidget*>("panel.pill");
        auto* text = widgetOf<TextSwapView>(w.get(), "panel.pill.text");
        auto* dot = w->findChild<QWidget*>("panel.pill.dot");
        ASSERT_TRUE(title && pill && text && dot);
        // The text's geometry is relative to the pill, so it is mapped into the view, where the
        // title can be compared with it.
        const QRect inView(pill->mapTo(view, text->geometry().topLeft()), text->size());
        EXPECT_GE(title->width(), title->sizeHint().width()) << "the app name is whole";
        // Asks for at least 8 between the title's right edge and the text, which leaves room for
        // the dot as well as for the title.
        EXPECT_LE(title->mapTo(view, QPoint(title->width(), 0)).x() + 8, inView.left()) << "nothing overlaps";
        EXPECT_LE(inView.right(), MenuPanelView::kWidth - 10) << "the text ends inside the panel";
        // Works out the room the wrapped text needs at its given width. The half pixel allowed
        // below covers fractional font metrics against whole-pixel widget sizes.
        const QRectF needed = QFontMetricsF(text->font())
                                  .boundingRect(QRectF(0, 0, text->width(), 1e6), Qt::TextWordWrap, text->text());
        EXPECT_LE(needed.width(), text->width() + 0.5) << "every line is whole";
        EXPECT_LE(needed.height(), text->height() + 0.5) << "every line shows";
        // The centre of an integer rectangle can be off by up to a pixel from the pill's exact
        // half, hence the tolerance.
        EXPECT_NEAR(dot->geometry().center().y(), pill->height() / 2.0, 1) << "the dot stays centred on the pill";
        // QRect::right() is the last pixel inside, x + width - 1. Adding 1 gives the real edge,
        // and the 5 is the gap to the text.
        EXPECT_EQ(dot->geometry().right() + 1 + 5, text->geometry().left()) << "the dot sits just before the text";
        // The same rule for right(): a text that ends flush with the pill has its last pixel at
        // width - 1.
        EXPECT_EQ(text->geometry().right(), pill->width() - 1) << "the text keeps to the trailing edge";
        // Compares the width of the text on a single line with the width it was given, so wrapping
        // is judged from the font and not from a fixed length.
        const bool fits = QFontMetricsF(text->font()).horizontalAdvance(text->text()) <= text->width();
        EXPECT_EQ(lines(text) > 1, !fits) << "wraps only when one line does not fit";
        if (c.wraps) {
            EXPECT_EQ(lines(text) > 1, *c.wraps);
        }
        if (c.language == DisplaySenderLanguage::english) {
            if (!bodyHeight) bodyHeight = view->height() - pill->height();
            EXPECT_EQ(view->height() - pill->height(), *bodyHeight) << "the header, and the panel, grow with the lines";
        }
        // A view lower than its own height for this width would cut off the bottom of the body.
        EXPECT_GE(view->height(), view->heightForWidth(view->width()));
    }
}

// A long status that leaves keeps its lines until it has gone; then the
// header is one line again.
TEST_F(MenuPanelHeaderTest, TheLeavingStatusKeepsItsLinesWhileItSwapsOut) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    const PanelContent wrapped =
        watching(PanelWatchPhase::watching, "The iMac in the upstairs room by the door", DisplaySenderLanguage::english);
    view->setContent(wrapped);
    shot(w.get(), "header-swap-before.png");
    auto* text = widgetOf<TextSwapView>(w.get(), "panel.pill.text");
    ASSERT_NE(text, nullptr);
    const int tall = text->height();
    // Without a wrapped text at the start the later height checks would say nothing, so the test
    // stops here.
    ASSERT_GT(lines(text), 1);
    PanelContent plain = wrapped;
    // Changing the watch's name alone is enough to shorten the status. The row's session keeps its
    // long name, which plays no part in the header.
    plain.watch->name = "Den iMac";
    view->setContent(plain);
    testing::processQtEvents();
    // Far enough to be inside the swap but not past it. The events are run on both sides of the
    // step, so that layout requests made by the change and by the frame are handled before the
    // height is read.
    clock->advance(60);
    testing::processQtEvents();
    EXPECT_GE(text->height(), tall) << "the old text's lines still show";
    clock->advance(1000);
    testing::processQtEvents();
    EXPECT_EQ(lines(text), 1);
    EXPECT_LT(text->height(), tall) << "the header is one line again";
    // Stricter than a lower bound: the panel must give back the height of the lines that left and
    // keep no empty strip below its body.
    EXPECT_EQ(view->height(), view->heightForWidth(view->width())) << "the panel shrinks back";
}

}  // namespace
}  // namespace tarnwick
