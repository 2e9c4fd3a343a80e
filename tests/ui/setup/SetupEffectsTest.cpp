// The setup pages' part slots and feedback effects as widgets on a window
// root's manual clock: a rebuilt page goes on where it was, a new key arrives
// afresh, leaving parts take no clicks; the status swap, the green pop and
// the waiting hold by their timings; the swap's height and the page body's
// parts following a new layout; offscreen frames of the pop and the swap.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>

#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/setup/SetupArtifacts.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"
#include "ui/setup/qt/SetupPartView.hpp"

namespace tarnwick {
namespace {

using testing::setupArtifacts;

// The size is fixed, so positions in these tests follow from the layout and not from fonts or
// contents.
QWidget* block(int w, int h) {
    auto* widget = new QWidget;
    widget->setFixedSize(w, h);
    return widget;
}

// One window root on a manual clock whose content is rebuilt as a page is.
struct Page {
    // The clock does not start at 0, so tests that need a moment take it from `now()` and work
    // with differences.
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    // The root's sources hold pointers to these two flags, so a Page has to stay where it was
    // built. After changing one, call `refresh()` before relying on it.
    bool reduce = false;
    bool streamed = false;
    QWidget* holder = nullptr;
    // Declared after the clock and the flags, so it is destroyed before them and its sources never
    // point at members that are gone.
    std::unique_ptr<MotionWindow> root;
    // The content put in last. Tests search it by object name when they did not keep a pointer to
    // a widget inside it.
    QWidget* shown = nullptr;

    Page() {
        // Must come first: no QWidget can be built before there is a QApplication.
        testing::ensureOffscreenSetupApp();
        holder = new QWidget;
        auto sources = testing::switchableSetupSources(clock, &reduce, &streamed);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        root = std::make_unique<MotionWindow>(holder, std::move(sources));
        // Has to be set before `show()`. The window then counts as shown, and lays out and paints,
        // without appearing on a screen.
        root->setAttribute(Qt::WA_DontShowOnScreen);
        root->resize(260, 140);
        root->refresh();
        root->show();
        QApplication::processEvents();
    }
    // Replaces the page's content, as a redraw does.
    template <class W>
    W* put(W* widget) {
        // The new widget was built before this call and the old one goes here, so the two overlap
        // only briefly and any pointer into the old content is dead afterwards. What a rebuilt
        // widget knows of its predecessor must come through the memory object the tests hand to
        // both. On the first call `shown` is null and the delete does nothing.
        delete shown;
        shown = widget;
        holder->layout()->addWidget(widget);
        QApplication::processEvents();  // shown
        QApplication::processEvents();  // and what it shows noted
        return widget;
    }
    // Makes the root look at its sources again; the tests call it after flipping `reduce` or
    // `streamed`.
    void refresh() {
        root->refresh();
        QApplication::processEvents();
    }
    double now() const { return clock->now(); }
    // Events are handled once, after the clock has gone the whole way. Putting in new content does
    // not move the clock, so a check right after `put()` sees the same moment as before it.
    void advance(double ms) {
        clock->advance(ms, 5);
        QApplication::processEvents();
    }
};

using Spec = SetupPartView::Spec;

// Spec is filled by position, so a change to its field order has to be followed here. The result
// is an ordinary active, arriving part, and the tests then switch single flags on it.
Spec partSpec(const std::string& key, int index, bool leaving = false) {
    return Spec{index, ArriveRole::part, key, leaving, true, true, false, false, false};
}

TEST(SetupPartViewTest, ARebuiltPageGoesOnAndANewKeyArrivesAfresh) {
    Page page;
    // Shared by every view in the test. It outlives the widgets, which is how a rebuilt part finds
    // the start of its own motion.
    auto memory = std::make_shared<SetupViewMemory>();
    const double start = page.now();
    auto* view = page.put(new SetupPartView(block(60, 20), partSpec("step-3", 2), "title", memory));
    EXPECT_DOUBLE_EQ(view->currentPose().opacity, 0) << "index 2 waits 110 ms";
    // 210 ms less the wait of 110 ms is 100 ms into the arrival, so the pose is neither the first
    // nor the last one. The expected pose comes from `setupArriveFrame`, so this checks the view's
    // clock and index and not the shape of the curve.
    page.advance(210);
    EXPECT_EQ(view->currentPose(), setupArriveFrame(210, 2, ArriveRole::part, TWKitMotionMode::full));

    // The clock has not moved since the last check, so this is still the frame for 210 ms. A view
    // that began again would be at opacity 0.
    view = page.put(new SetupPartView(block(60, 20), partSpec("step-3", 2), "title", memory));
    EXPECT_EQ(view->currentPose(), setupArriveFrame(page.now() - start, 2, ArriveRole::part, TWKitMotionMode::full))
        << "the same key goes on with its clock";

    view = page.put(new SetupPartView(block(60, 20), partSpec("step-4", 2), "title", memory));
    EXPECT_DOUBLE_EQ(view->currentPose().opacity, 0) << "a new key arrives from 0";
    // 1355 ms is the full length of an arrival's clock, after which the pose is at rest and
    // nothing is reported as moving.
    page.advance(1355);
    EXPECT_EQ(view->currentPose(), MotionPose::identity());
    EXPECT_FALSE(view->motion().moving(page.now()));
}

TEST(SetupPartViewTest, LeavingPartsFadeByStaggerAndTakeNoClicks) {
    Page page;
    auto memory = std::make_shared<SetupViewMemory>();
    page.put(new SetupPartView(block(60, 20), partSpec("step-1", 4), "buttons", memory));
    // Lets the arrival finish first, so that the fade starts from a part at rest and fully opaque.
    page.advance(1400);
    auto* leaving = page.put(new SetupPartView(block(60, 20), partSpec("step-1", 4, true), "buttons", memory));
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    page.advance(72);  // 4 × 18 ms
    EXPECT_DOUBLE_EQ(leaving->currentPose().opacity, 1);
    // The fade takes 140 ms after the wait, so index 4 is gone 72 + 140 = 212 ms after it began to
    // leave, having risen by 6.
    page.advance(140);
    EXPECT_DOUBLE_EQ(leaving->currentPose().opacity, 0);
    EXPECT_DOUBLE_EQ(leaving->currentPose().y, -6);

    // A part that is not active only arrives: leaving and gone do nothing.
    Spec inactive = partSpec("other", 1, true);
    inactive.active = false;
    inactive.gone = true;
    // With `arrives` off as well there is no motion left to play. Had the leaving counted, index 1
    // would be gone after 18 + 140 = 158 ms, well inside the 300 ms that pass here.
    inactive.arrives = false;
    auto* still = page.put(new SetupPartView(block(60, 20), inactive, "title", memory));
    page.advance(300);
    EXPECT_EQ(still->currentPose(), MotionPose::identity());
    EXPECT_FALSE(still->testAttribute(Qt::WA_TransparentForMouseEvents));

    // On a settled page a part that owns its arrival does not play it; another arrives as index 0.
    Spec owns = partSpec("late", 3);
    owns.settled = true;
    owns.ownsArrival = true;
    EXPECT_EQ(page.put(new SetupPartView(block(60, 20), owns, "extra", memory))->currentPose(), MotionPose::identity());
    // The part has index 3, yet the frame expected 100 ms later is that of index 0: on a settled
    // page there are no parts above it to wait for.
    Spec first = partSpec("later", 3);
    first.settled = true;
    auto* asFirst = page.put(new SetupPartView(block(60, 20), first, "line", memory));
    page.advance(100);
    EXPECT_EQ(asFirst->currentPose(), setupArriveFrame(100, 0, ArriveRole::part, TWKitMotionMode::full));
}

TEST(SetupPartViewTest, AnInStepElementRestsWhileThePageArrivesAndArrivesOnASettledPage) {
    Page page;
    auto memory = std::make_shared<SetupViewMemory>();
    // The second argument says whether the page has settled. While it has not, the element comes
    // in with its page and stays at rest itself.
    auto* early = page.put(new SetupInStepArrival(block(40, 20), false, "continue", "a", memory));
    EXPECT_EQ(early->currentPose(), MotionPose::identity());
    // A different last key makes this a new element, so it is judged afresh and, the page being
    // settled, arrives by itself.
    auto* late = page.put(new SetupInStepArrival(block(40, 20), true, "continue", "b", memory));
    EXPECT_DOUBLE_EQ(late->currentPose().opacity, 0);
    // The pose is already at rest after 740 ms although the motion's clock runs on, so a resting
    // pose does not mean that `moving()` is false.
    page.advance(740);
    EXPECT_EQ(late->currentPose(), MotionPose::identity());
    EXPECT_TRUE(late->motion().moving(page.now())) << "its clock runs the full 1.355 s";
}

TEST(SetupEffectsTest, StatusSwapsOnlyOnANewValue) {
    Page page;
    auto memory = std::make_shared<SetupViewMemory>();
    // All labels have the same size, so only opacity and offset change here; the height has its
    // own test below.
    auto label = [](const char* text) {
        auto* l = new QLabel(text);
        l->setFixedSize(120, 24);
        return l;
    };
    // The second argument is the value that decides about a swap, the third whether the new
    // content pops. The first status has nothing before it to swap from.
    page.put(new SetupStatusSwap(label("looking"), "3--false", false, memory));
    auto* same = page.put(new SetupStatusSwap(label("looking"), "3--false", false, memory));
    EXPECT_FALSE(same->swapping()) << "the same value: no transition";

    // The checks that follow look at 0, 40, 100, 140 and 300 ms. The old content fades from 0 to
    // 140 ms, the new one waits until 60 ms, so both are partly visible in between; by 300 ms the
    // swap is over.
    auto* swap = page.put(new SetupStatusSwap(label("found"), "3-Den-false", false, memory));
    ASSERT_TRUE(swap->swapping());
    EXPECT_DOUBLE_EQ(swap->arrivingPose().opacity, 0);
    EXPECT_DOUBLE_EQ(swap->leavingOpacity(), 1);
    page.advance(40);
    EXPECT_GT(swap->leavingOpacity(), 0);
    EXPECT_LT(swap->leavingOpacity(), 1);
    EXPECT_DOUBLE_EQ(swap->arrivingPose().opacity, 0) << "the new value waits 60 ms";
    // The pictures are for looking at; no check depends on them.
    swap->grab().save(QString::fromStdString((setupArtifacts("effects") / "status-swap-40ms.png").string()));
    page.advance(60);
    swap->grab().save(QString::fromStdString((setupArtifacts("effects") / "status-swap-100ms.png").string()));
    page.advance(40);
    EXPECT_DOUBLE_EQ(swap->leavingOpacity(), 0) << "the old value is gone at 140 ms";
    // Qt's y grows downwards, so a positive offset means that the new content is still below its
    // place and rising.
    EXPECT_GT(swap->arrivingPose().y, 0);
    page.advance(160);
    EXPECT_FALSE(swap->swapping());
    EXPECT_EQ(swap->arrivingPose(), MotionPose::identity());

    auto* pops = page.put(new SetupStatusSwap(label("paired"), "5-paired", true, memory));
    EXPECT_EQ(pops->arrivingPose(), MotionPose::identity()) << "a popping value is there at once";
    EXPECT_DOUBLE_EQ(pops->leavingOpacity(), 1) << "while the old one leaves";
    // Long enough for this swap to end, so the next check does not see what is left of it.
    page.advance(300);

    // The last argument names the element the status belongs to. The value differs too, but a
    // different element is not a change of this one, so nothing swaps.
    auto* otherPage = page.put(new SetupStatusSwap(label("waiting"), "4-waiting", false, memory, "step-4"));
    EXPECT_FALSE(otherPage->swapping()) << "a new page's status arrives with its page, not by a swap";

    page.streamed = true;
    page.refresh();
    // Goes back to the default element after "step-4" and gives it a value, so that the next line
    // is a real change of value within one element. Only the streamed window then keeps it from
    // swapping.
    page.put(new SetupStatusSwap(label("paired"), "5-paired", false, memory));
    auto* streamed = page.put(new SetupStatusSwap(label("failed"), "5-failed", false, memory));
    EXPECT_FALSE(streamed->swapping()) << "a streamed window swaps at once";
    EXPECT_DOUBLE_EQ(streamed->leavingOpacity(), 0);
}

// A status of `height` on a tinted card, with a bar under it that shows
// where the content below the status goes.
QWidget* statusColumn(SetupStatusSwap* swap, QWidget** below) {
    // `*below` is set to a widget inside the new column, so the caller's pointer is good only
    // until the next `put()` deletes that column.
    auto* column = new QWidget;
    column->setObjectName("column");
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    layout->addWidget(swap, 0, Qt::AlignHCenter);
    *below = new QLabel("below the status");
    (*below)->setFixedSize(160, 18);
    (*below)->setStyleSheet("background: #D9D2C7;");
    layout->addWidget(*below, 0, Qt::AlignHCenter);
    // Takes up the spare height, so the status and the bar stay at the top and the bar's y depends
    // on the status's height alone.
    layout->addStretch(1);
    return column;
}

// Both sizes are fixed, so a test knows exactly which height the swap runs from and to.
QLabel* statusCard(const char* text, int height) {
    auto* card = new QLabel(text);
    card->setAlignment(Qt::AlignCenter);
    card->setFixedSize(140, height);
    card->setStyleSheet("background: #E5F2E8; border-radius: 8px;");
    return card;
}

TEST(SetupEffectsTest, StatusSwapHeightRunsFromTheOldContentToTheNew) {
    struct Case {
        const char* mode;
        bool reduce, streamed;
        double ms;  // 0: at once
    };
    // Reduce motion shortens the resize to 200 ms but does not drop it; only the streamed window
    // jumps.
    const Case cases[] = {{"full", false, false, 240}, {"reduced", true, false, 200}, {"still", false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Page page;
        page.reduce = c.reduce;
        page.streamed = c.streamed;
        page.refresh();
        auto memory = std::make_shared<SetupViewMemory>();
        QWidget* below = nullptr;
        page.put(statusColumn(new SetupStatusSwap(statusCard("Looking", 24), "looking", false, memory), &below));
        // Measured with the status at 24. The new one is 60 high, so the bar has to end 60 - 24 =
        // 36 lower.
        const int belowBefore = below->y();
        auto* swap = new SetupStatusSwap(statusCard("Found Den's iMac\nready to pair", 60), "found", false, memory);
        QWidget* column = page.put(statusColumn(swap, &below));
        if (c.ms == 0) {
            EXPECT_EQ(swap->presentedHeight(), 60) << "a streamed window takes the new height at once";
            EXPECT_EQ(swap->height(), 60);
            EXPECT_EQ(below->y(), belowBefore + 36);
            continue;
        }
        EXPECT_EQ(swap->presentedHeight(), 24) << "it starts at the old content's height";
        EXPECT_EQ(below->y(), belowBefore);
        if (!c.reduce) column->grab().save(QString::fromStdString((setupArtifacts("effects") / "status-swap-grow-0ms.png").string()));
        // Half way the height is only held between the two ends, since the curve decides where
        // exactly it is.
        page.advance(c.ms / 2);
        const int mid = swap->presentedHeight();
        EXPECT_GT(mid, 24);
        EXPECT_LT(mid, 60);
        // `presentedHeight()` is where the motion is, `height()` is the size the widget really
        // has. They must agree, or the content below would not move with the status.
        EXPECT_EQ(swap->height(), mid) << "the layout follows the height";
        EXPECT_GT(below->y(), belowBefore) << "what lies below moves along";
        EXPECT_LT(below->y(), belowBefore + 36);
        if (!c.reduce) column->grab().save(QString::fromStdString((setupArtifacts("effects") / "status-swap-grow-120ms.png").string()));

        // Rebuilt in the middle of the run with the value it already had. No time passes in the
        // rebuild, so the height must be the same to the pixel.
        swap = new SetupStatusSwap(statusCard("Found Den's iMac\nready to pair", 60), "found", false, memory);
        page.put(statusColumn(swap, &below));
        EXPECT_EQ(swap->presentedHeight(), mid) << "a redraw goes on with the same value";
        // The two halves add up to one full duration across two widgets. If the rebuild had
        // started the run again, the height would not be 60 yet.
        page.advance(c.ms / 2);
        EXPECT_EQ(swap->presentedHeight(), 60);
        EXPECT_EQ(swap->height(), 60);
        EXPECT_EQ(below->y(), belowBefore + 36);
        EXPECT_FALSE(swap->resizing());

        // A change while it still resizes starts from where the height is.
        page.put(statusColumn(new SetupStatusSwap(statusCard("Looking", 24), "looking", false, memory), &below));
        page.advance(c.ms / 4);
        // The swap was built inside the call above and no pointer to it was kept, so it is found
        // by its object name.
        const int quarter = page.shown->findChild<QWidget*>("setup.statusSwap")->height();
        EXPECT_LT(quarter, 60);
        EXPECT_GT(quarter, 24);
        // A third height, 40, arrives while the run from 60 to 24 is a quarter through. The new
        // run starts from the height on show, not from 60 or 24, and then takes a full duration of
        // its own.
        swap = new SetupStatusSwap(statusCard("Paired", 40), "paired", false, memory);
        page.put(statusColumn(swap, &below));
        EXPECT_EQ(swap->presentedHeight(), quarter);
        page.advance(c.ms);
        EXPECT_EQ(swap->presentedHeight(), 40);
    }
}

// A wide status swapped for a narrow one (a pill whose text gets shorter):
// while the old one leaves the swap is as wide as it, so it leaves whole, and
// then it narrows to the new one's width.
TEST(SetupEffectsTest, StatusSwapStaysWideEnoughForTheOldContentWhileItLeaves) {
    Page page;
    auto memory = std::make_shared<SetupViewMemory>();
    QWidget* below = nullptr;
    // Both cards are 24 high, so only the width differs. The window is 260 wide and the column's
    // margins take 20 of it, so 240 at most are left, enough for the 200 of the wide card.
    auto card = [](const char* text, int width) {
        QLabel* label = statusCard(text, 24);
        label->setFixedWidth(width);
        return label;
    };
    page.put(statusColumn(new SetupStatusSwap(card("Starting a secure link", 200), "connecting", false, memory), &below));
    auto* swap = new SetupStatusSwap(card("Not paired", 80), "failed", false, memory);
    page.put(statusColumn(swap, &below));
    ASSERT_TRUE(swap->swapping());
    page.advance(40);
    // The width matters only while the old content can be seen; at 40 of its 140 ms it still can.
    // Without this check the next one could pass for no reason.
    ASSERT_GT(swap->leavingOpacity(), 0);
    EXPECT_GE(swap->width(), 200) << "the old content is cut short";
    swap->grab().save(QString::fromStdString((setupArtifacts("effects") / "status-swap-narrower-40ms.png").string()));
    // Well past the end of the swap, when nothing needs the wider size any more.
    page.advance(400);
    EXPECT_FALSE(swap->swapping());
    EXPECT_EQ(swap->width(), 80) << "once the old content is gone the swap is the new one's width";
}

TEST(SetupEffectsTest, StatusSwapOfTheSameHeightOrANewElementKeepsItsHeight) {
    Page page;
    auto memory = std::make_shared<SetupViewMemory>();
    QWidget* below = nullptr;
    page.put(statusColumn(new SetupStatusSwap(statusCard("Looking", 24), "looking", false, memory, "step-3"), &below));
    auto* same = new SetupStatusSwap(statusCard("Found", 24), "found", false, memory, "step-3");
    page.put(statusColumn(same, &below));
    // Swapping and resizing are separate: the value changed, so the contents cross over, but both
    // are 24 high and no height run starts.
    EXPECT_TRUE(same->swapping());
    EXPECT_FALSE(same->resizing()) << "nothing to resize";
    // Both the value and the height change here, from 24 to 60, but so does the element, which
    // rules out the swap and the height run alike.
    auto* other = new SetupStatusSwap(statusCard("Waiting for\nthe cable", 60), "waiting", false, memory, "step-4");
    page.put(statusColumn(other, &below));
    EXPECT_FALSE(other->resizing()) << "a new page's status has its own height at once";
    EXPECT_EQ(other->presentedHeight(), 60);
}

// A page whose extra lies below a line that may grow.
struct BodyPage {
    // This key and not the text tells the page that its layout is a new one; the tests change the
    // line with and without it.
    std::string layoutKey;
    QString line;
    bool active = true;
};

QWidget* bodyFrame(const BodyPage& b, const std::shared_ptr<SetupViewMemory>& memory) {
    SetupPage page;
    // The frame is built anew for each call, as a redraw does. Only the line, the layout key and
    // the active flag differ between calls, so any difference in position comes from these.
    page.title = "Connect the cable";
    page.line = b.line;
    page.extra = block(200, 30);
    page.buttons = {block(80, 28)};
    SetupPageMotion motion = SetupPageMotion::rest();
    // Page and art keys are the same in all frames, so a rebuilt frame counts as the same page and
    // its parts do not arrive afresh.
    motion.key = "step-4";
    motion.artKey = "walk-drawing";
    motion.active = b.active;
    motion.settled = true;
    motion.layoutKey = b.layoutKey;
    // The memory is the only thing one frame hands on to the next, so the parts' earlier positions
    // have to come from it.
    page.partSlots = std::make_shared<const SetupPartSlots>(SetupPartSlots{motion, false, memory});
    return makeSetupPageFrame(page);
}

// The y is measured from the top of the current content, so values taken from different builds can
// be compared. A part that is not there gives -1.
int partY(const Page& page, const char* part) {
    const auto* widget = page.shown->findChild<QWidget*>(part);
    return widget ? widget->mapTo(page.shown, QPoint(0, 0)).y() : -1;
}

TEST(SetupEffectsTest, BodyPartsSpringToANewLayoutOnlyWhenItsKeyChangesOnAnActivePage) {
    const QString oneLine = "Plug the cable into both computers.";
    // The line break is written out, so this line is taller than the other whatever the width of
    // the page.
    const QString twoLines = "Plug the cable into both computers.\nThe iMac shows a code.";
    struct Case {
        const char* what;
        bool streamed;
        BodyPage next;
        bool springs;
    };
    // The first row meets every condition for a spring; each of the others breaks just one: the
    // key stays, the motion is inactive, or the window is streamed.
    const Case cases[] = {
        {"new layout key", false, {"waiting-code", twoLines, true}, true},
        {"same layout key", false, {"waiting", twoLines, true}, false},
        {"inactive motion", false, {"waiting-code", twoLines, false}, false},
        {"streamed window", true, {"waiting-code", twoLines, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page;
        page.streamed = c.streamed;
        // The default window of 260 by 140 is far too small for a whole page; here the body needs
        // spare height for its parts to be centred in.
        page.root->resize(520, 460);
        page.refresh();
        auto memory = std::make_shared<SetupViewMemory>();
        page.put(bodyFrame({"waiting", oneLine, true}, memory));
        // Gives the first frame time to come to rest, so the positions taken next are resting
        // ones.
        page.advance(1000);
        const int extraBefore = partY(page, "setup.part.extra");
        const int titleBefore = partY(page, "setup.part.title");
        ASSERT_GE(extraBefore, 0);

        page.put(bodyFrame(c.next, memory));
        // Taken before the clock moves: a springing part is still at its old place, any other is
        // at its new one already.
        const int extraAtChange = partY(page, "setup.part.extra");
        const int titleAtChange = partY(page, "setup.part.title");
        page.advance(120);
        const int extraMid = partY(page, "setup.part.extra");
        const int titleMid = partY(page, "setup.part.title");
        page.put(bodyFrame(c.next, memory));  // a redraw
        EXPECT_EQ(partY(page, "setup.part.extra"), extraMid) << "a redraw goes on from where the part is";
        page.advance(1000);
        const int extraAfter = partY(page, "setup.part.extra");
        const int titleAfter = partY(page, "setup.part.title");
        // The layout itself must have moved the parts in every row. Otherwise the equalities
        // expected of the rows that do not spring would hold without proving anything.
        ASSERT_GT(extraAfter, extraBefore) << "the longer line pushes the extra down";
        ASSERT_LT(titleAfter, titleBefore) << "and the centred title up";
        if (c.springs) {
            EXPECT_EQ(extraAtChange, extraBefore) << "it starts where it was drawn";
            EXPECT_EQ(titleAtChange, titleBefore);
            EXPECT_GT(extraMid, extraBefore);
            EXPECT_LT(extraMid, extraAfter);
            EXPECT_LT(titleMid, titleBefore);
            EXPECT_GT(titleMid, titleAfter);
        } else {
            EXPECT_EQ(extraAtChange, extraAfter) << "the new layout is there at once";
            EXPECT_EQ(titleAtChange, titleAfter);
            EXPECT_EQ(extraMid, extraAfter);
        }
        // 1120 ms after the change the part must already have been at its end, so another 100 ms
        // may not move it.
        page.advance(100);
        EXPECT_EQ(partY(page, "setup.part.extra"), extraAfter) << "at rest";
    }
}

TEST(SetupEffectsTest, GreenPopPlaysOnlyWhenItFirstShowsOnASettledPage) {
    Page page;
    auto memory = std::make_shared<SetupViewMemory>();
    auto pill = [] {
        auto* l = new QLabel("Ready to pair");
        l->setFixedSize(130, 26);
        l->setStyleSheet("background: #E5F2E8; border-radius: 10px; padding-left: 12px;");
        return l;
    };
    // The arguments after the pill are the delay, whether the state is good, and whether the page
    // has settled. This one is good from the start on a page still arriving, so it just appears.
    auto* arriving = page.put(new SetupGreenPop(pill(), 0, true, false, memory, "step-4/ready"));
    EXPECT_EQ(arriving->currentPose(), MotionPose::identity()) << "good already while the page arrives";
    // The same element key with the page now settled. It was decided at the first showing that
    // this pill does not pop, and the memory keeps that through the rebuild.
    auto* settledLater = page.put(new SetupGreenPop(pill(), 0, true, true, memory, "step-4/ready"));
    EXPECT_EQ(settledLater->currentPose(), MotionPose::identity()) << "the decision stays with the element";

    auto* pop = page.put(new SetupGreenPop(pill(), 260, true, true, memory, "step-1/on"));
    EXPECT_DOUBLE_EQ(pop->currentPose().opacity, 0);
    EXPECT_DOUBLE_EQ(pop->currentPose().scale, 0.78);
    // The delay of 260 ms and then 300 ms of the pop itself, at which point the ring is still
    // visible.
    page.advance(260 + 300);
    const MotionPose mid = pop->currentPose();
    EXPECT_GT(mid.ring.opacity, 0) << "the ring spreads";
    EXPECT_GT(mid.ring.spread, 0);
    // The window is grabbed and not the pop, so that what is drawn around the pill is in the
    // picture too.
    page.root->grab().save(QString::fromStdString((setupArtifacts("effects") / "green-pop-300ms.png").string()));
    page.advance(600);
    EXPECT_EQ(pop->currentPose(), MotionPose::identity());
    auto* again = page.put(new SetupGreenPop(pill(), 260, true, true, memory, "step-1/on"));
    EXPECT_EQ(again->currentPose(), MotionPose::identity()) << "a rebuilt pop does not play twice";
}

TEST(SetupEffectsTest, WaitingHoldFloatsOnlyWhereLoopsMayRunAndDropsAtOnce) {
    Page page;
    // The hold has a memory type of its own. Its `since` is the start of the wait and is empty
    // when nothing is being waited for.
    auto memory = std::make_shared<SetupWaitingHold::Memory>();
    auto* hold = page.put(new SetupWaitingHold(block(80, 40), true, memory));
    ASSERT_TRUE(hold->running());
    page.advance(1600);
    EXPECT_DOUBLE_EQ(hold->currentPose().y, 0) << "it waits 1.6 s";
    // 1600 + 850 = 2450 ms into the wait, 850 ms after the float began, the widget is 1.5 above
    // its place.
    page.advance(850);
    EXPECT_NEAR(hold->currentPose().y, -1.5, 0.01);
    hold = page.put(new SetupWaitingHold(block(80, 40), true, memory));
    EXPECT_NEAR(hold->currentPose().y, -1.5, 0.01) << "a rebuilt page floats on";
    // Ending the wait clears `since`, so a later wait begins from its own start and not in the
    // middle of this float.
    hold = page.put(new SetupWaitingHold(block(80, 40), false, memory));
    EXPECT_DOUBLE_EQ(hold->currentPose().y, 0) << "the wait ended: back at once";
    EXPECT_FALSE(memory->since.has_value());

    page.reduce = true;
    page.refresh();
    hold = page.put(new SetupWaitingHold(block(80, 40), true, memory));
    // The same 2450 ms at which the float stood at -1.5 above, so a loop that ran in spite of
    // reduce motion would show here.
    page.advance(2450);
    EXPECT_FALSE(hold->running());
    EXPECT_DOUBLE_EQ(hold->currentPose().y, 0) << "never under reduce motion";
}

}  // namespace
}  // namespace tarnwick
