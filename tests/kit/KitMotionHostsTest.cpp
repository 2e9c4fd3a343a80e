// The widgets that move and fade a child by the kit's motions, sampled on a
// manual clock against the motion maths.

#include <gtest/gtest.h>

#include <QApplication>

#include "kit/ConnectMotion.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/RedShake.hpp"

#include <QPainter>
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/BuildTree.hpp"

namespace tarnwick {
namespace {

using testing::processQtEvents;

// Qt aborts when a QWidget is made without a QApplication, so the tests that build widgets all
// hang on this fixture, whose SetUp runs before each test body.
class KitMotionHostsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureQtApplication("offscreen"); }
};

// The size is fixed so that no layout can stretch or squeeze the child; a pose or position read
// later then comes from the motion and not from resizing. It has no parent until a view takes it
// in.
QWidget* block(int w, int h) {
    auto* widget = new QWidget;
    widget->setFixedSize(w, h);
    return widget;
}

// A window root on a manual clock around `content`, shown offscreen.
struct Root {
    // Declared before the window, as are the two settings below, so that they are destroyed after
    // it: the window's callbacks read them through `this`. For the same reason a Root must stay
    // where it was built and not be moved.
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(500);
    bool reduceMotion = false;
    std::set<uint32_t> streamed;
    std::unique_ptr<MotionWindow> window;

    explicit Root(QWidget* content) {
        MotionWindow::Sources sources;
        sources.clock = clock;
        // Read through a callback and not copied, so a test can change the flag or the streamed
        // set at any time; the tests follow such a change with window->refresh() to have it picked
        // up.
        sources.reduceMotion = [this] { return reduceMotion; };
        sources.streamedScreens = [this] { return streamed; };
        // Whatever the screen, its id is 2. Setting streamed to {2} therefore puts this window on
        // a streamed screen, and an empty set takes it off again.
        sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(2); };
        window = std::make_unique<MotionWindow>(content, std::move(sources));
        // Lets show() run its events and layout without putting up a native window. The tests that
        // grab real pixels turn this off again first.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(240, 160);
    }
    void show() {
        // Refreshed before show(), so that flags a test set after construction already hold when
        // motions that start on showing begin.
        window->refresh();
        window->show();
        processQtEvents();
    }
    // Moves the clock to `ms` after `from`.
    void at(double from, double ms) { clock->advance(from + ms - clock->now(), 1); }
};

TEST_F(KitMotionHostsTest, ShakeOnlyWhenTheCountRisesAndRingOnArrival) {
    auto* view = new StatusMotionView(block(40, 20), 8, std::nullopt, 500);
    Root root(view);
    root.show();
    // Taken after show(), when the layout has placed the child, so the shake is checked as an
    // offset from rest wherever that is.
    QPoint rest = view->child()->pos();
    view->setFailureCount(0);  // no rise: nothing
    EXPECT_EQ(root.clock->activeFrames(), 0u);
    double start = root.clock->now();
    // A jump of three is still one shake: it is back at rest after 440 ms. The first sample is a
    // twelfth of the way in, about 36.7 ms, where the offset is -3.5.
    view->setFailureCount(3);
    root.at(start, 440.0 / 12);
    EXPECT_NEAR(view->currentPose().x, -3.5, 0.01);
    EXPECT_EQ(view->child()->pos(), rest + QPoint(-3, 0));  // -3.5 rounds to the pixel
    root.at(start, 440);
    EXPECT_EQ(view->child()->pos(), rest);
    // From 3 down to 2. The clock has not moved since the shake ended, so the pose must be exactly
    // at rest.
    view->setFailureCount(2);
    EXPECT_EQ(view->currentPose(), MotionPose::identity());

    start = root.clock->now();
    view->setArrived(true);
    root.at(start, 250);
    // The expected ring is worked out from the motion maths and not written as a number: 250 of
    // 500 ms through the out curve, added to 1, then through counterProgress. The same radius of 8
    // was given to the view.
    double p = counterProgress(1 + easedProgress(TWKitCurve::out, 250, 500));
    EXPECT_EQ(view->currentPose().ring, ringAppearance(p, 8, TWKitMotionMode::full));
    root.at(start, 500);
    EXPECT_EQ(view->currentPose().ring, TWKitRingAppearance{});
    view->setArrived(true);  // true to true: nothing
    EXPECT_EQ(root.clock->activeFrames(), 0u);
}

TEST_F(KitMotionHostsTest, AmberBreathOnlyWhereLoopsMayRun) {
    auto* view = new StatusMotionView(block(40, 20), 8, 6.0, 500);
    Root root(view);
    view->setPending(true);  // before the screen report: no loops
    EXPECT_EQ(view->currentPose().opacity, 1);
    root.show();
    double start = root.clock->now();
    // Pending was set before the show and stays set throughout, so what changes the opacity in
    // this test is whether loops may run. The low point falls 1000 ms after showing and full
    // opacity returns 500 ms later.
    root.at(start, 1000);
    EXPECT_NEAR(view->currentPose().opacity, 0.35, 0.02);
    root.at(start, 1500);
    EXPECT_NEAR(view->currentPose().opacity, 1, 0.02);
    root.reduceMotion = true;
    root.window->refresh();
    root.at(start, 2000);
    // Compared exactly, unlike the samples above: with the loop stopped the opacity must be 1
    // itself and not a value near the top of a breath.
    EXPECT_EQ(view->currentPose().opacity, 1);
}

TEST_F(KitMotionHostsTest, ArrivalUnderReduceMotionOnlyFades) {
    auto* view = new ArriveView(block(40, 20), 0, ArriveRole::part);
    Root root(view);
    // Set before show(), because the arrival starts with the showing and takes its mode from the
    // flag.
    root.reduceMotion = true;
    root.show();
    double start = root.clock->now();
    root.at(start, 100);
    EXPECT_EQ(view->currentPose().y, 0);
    EXPECT_NEAR(view->currentPose().opacity, easedProgress(TWKitCurve::inOut, 100, 200), 1e-9);
    root.at(start, 200);
    // After the 200 ms fade the pose must equal identity exactly, with no rest of the curve left
    // in it.
    EXPECT_EQ(view->currentPose(), MotionPose::identity());
}

TEST_F(KitMotionHostsTest, CableTileDipsExceptOnAStreamedWindow) {
    auto* tile = new CableTileView(block(28, 28));
    Root root(tile);
    root.reduceMotion = true;  // reduce motion still dips
    root.show();
    EXPECT_EQ(tile->currentPose().opacity, 1);  // never played
    double start = root.clock->now();
    tile->trigger();
    // The dip lasts 240 ms and is at its lowest halfway, so 120 ms is the sample that tells a dip
    // from none; the streamed case below is sampled at the same point.
    root.at(start, 120);
    EXPECT_NEAR(tile->currentPose().opacity, 0, 1e-9);
    root.at(start, 240);
    EXPECT_EQ(tile->currentPose().opacity, 1);
    root.streamed = {2};
    root.window->refresh();
    tile->trigger();
    root.at(root.clock->now(), 120);
    EXPECT_EQ(tile->currentPose().opacity, 1);
}

TEST_F(KitMotionHostsTest, HintPresenceKeepsItsLastTextWhileCollapsing) {
    // Logs each text the builder is called with. It is captured by reference and so is declared
    // ahead of the root, which makes it outlive the window.
    std::vector<QString> made;
    auto* hint = new PageHintPresence(std::nullopt, [&](const QString& text) {
        made.push_back(text);
        return block(100, 24);
    });
    Root root(hint);
    root.show();
    EXPECT_FALSE(hint->presence()->appliedFrame().mounted);
    hint->setHint(QStringLiteral("A"));
    double start = root.clock->now();
    root.at(start, 240);
    EXPECT_EQ(hint->presence()->appliedFrame(), (PresenceFrame{1, 1, true}));
    hint->setHint(std::nullopt);
    // The hint was cleared at 240 ms, so this is 80 ms into the collapse; the sample at 500 is 260
    // ms in, by when the content must be gone.
    root.at(start, 320);
    EXPECT_TRUE(hint->presence()->appliedFrame().mounted);  // collapsing, still showing A
    EXPECT_EQ(hint->shownHint(), QStringLiteral("A"));
    root.at(start, 500);
    EXPECT_FALSE(hint->presence()->appliedFrame().mounted);
    hint->setHint(QStringLiteral("B"));
    EXPECT_EQ(hint->shownHint(), QStringLiteral("B"));
    // One build per text: clearing the hint built nothing, and the collapse went on with the
    // widget already made for A.
    EXPECT_EQ(made, (std::vector<QString>{"A", "B"}));
}

TEST_F(KitMotionHostsTest, RollingFigureCountsUpOnceWhenShown) {
    auto* figure = new RollingFigureView(QStringLiteral("12.5 ms"), kitFont(13), TWColorToken::text2);
    Root root(figure);
    root.show();
    double start = root.clock->now();
    // Half of the 900 ms roll, hence the 0.5 given to the ease for the expected text.
    root.at(start, 450);
    EXPECT_EQ(figure->text().toStdString(), rolledText("12.5 ms", figureRollEase(0.5)));
    root.at(start, 900);
    EXPECT_EQ(figure->text(), QStringLiteral("12.5 ms"));
    // The clock is not moved after this, so the new text has to be there at once; a second roll
    // would still show a figure on its way.
    figure->setFigure(QStringLiteral("9.0 ms"));
    EXPECT_EQ(figure->text(), QStringLiteral("9.0 ms"));
}

TEST_F(KitMotionHostsTest, TextSwapIsImmediateWhenStill) {
    auto* text = new TextSwapView(QStringLiteral("Connecting"), kitFont(13), TWColorToken::text1, 200);
    Root root(text);
    root.streamed = {2};
    root.show();
    text->setText(QStringLiteral("Live"));
    // No active frame means the swap was done on the spot. Once the window is no longer streamed,
    // the next swap holds one frame until its 280 ms are over.
    EXPECT_EQ(root.clock->activeFrames(), 0u);
    root.streamed = {};
    root.window->refresh();
    text->setText(QStringLiteral("Stopped"));
    EXPECT_EQ(root.clock->activeFrames(), 1u);
    root.at(root.clock->now(), 280);  // 60 + 220 ms
    EXPECT_EQ(root.clock->activeFrames(), 0u);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST_F(KitMotionHostsTest, PressShrinksOnlyInFullMotionAndTheBloomPeaks) {
    auto* holder = new QWidget;
    auto* press = new PressableView(block(60, 30), holder);
    // A plain black square whose own pose is always identity, so any growth seen in the pixels
    // comes from the badge around it.
    auto* square = new OneShotView([](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::black); }, 0,
                                   [](double, TWKitMotionMode) { return MotionPose::identity(); }, std::nullopt, QSize(20, 20));
    square->setFixedSize(20, 20);
    auto* badge = new StatusMotionView(square, 0, std::nullopt, 500, holder);
    // The holder has no layout, so the badge is placed and sized by hand, clear of the 60 point
    // wide press target at the left.
    badge->move(100, 0);
    badge->resize(badge->sizeHint());
    Root root(holder);
    root.show();
    press->setPressed(true);
    root.at(root.clock->now(), 90);
    EXPECT_NEAR(press->currentPose().scale, 0.95, 1e-9);
    press->setPressed(false);
    root.at(root.clock->now(), 800);
    EXPECT_NEAR(press->currentPose().scale, 1, 1e-9);
    root.reduceMotion = true;
    root.window->refresh();
    press->setPressed(true);
    EXPECT_EQ(press->currentPose().scale, 1);

    root.reduceMotion = false;
    root.window->refresh();
    double start = root.clock->now(), peak = 1;
    badge->setLive(true);
    // Sampled at each millisecond, since the test knows the height of the peak but not its moment.
    // The peak starts from 1, the resting scale.
    for (int i = 0; i < 560; ++i) {
        root.at(start, i);
        peak = std::max(peak, badge->currentPose().scale);
    }
    EXPECT_NEAR(peak, 1.35, 0.01);
    root.at(start, 560);
    EXPECT_EQ(badge->currentPose().scale, 1);
    // The swollen badge is drawn through its effect: mid-bloom it covers more than its 20 points.
    QPoint justOutside = badge->mapTo(root.window.get(), square->geometry().topRight() + QPoint(2, 10));
    EXPECT_EQ(qAlpha(testing::renderWidget(root.window.get(), 240, 160).pixel(justOutside)), 0);
    // The bloom starts on the change from not live to live, so live has to be dropped before it
    // can play a second time.
    badge->setLive(false);
    badge->setLive(true);
    root.at(root.clock->now(), 60);
    EXPECT_GT(badge->currentPose().scale, 1.2);
    EXPECT_GT(qAlpha(testing::renderWidget(root.window.get(), 240, 160).pixel(justOutside)), 128);
}

}  // namespace
}  // namespace tarnwick

#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>

#include "kit/qt/PageKit.hpp"

namespace tarnwick {
namespace {

// What the window shows on its screen: the window's own backing store, as the
// running app paints it (not a render of the widget into an image).
QImage onScreen(MotionWindow& window) {
    // The order matters: events are run so that layout has settled, then the repaint fills the
    // backing store that is grabbed. The caller must have cleared WA_DontShowOnScreen.
    window.show();
    testing::processQtEvents();
    window.repaint();
    testing::processQtEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

// Counts pixels with a grey value under 128. QRect's right and bottom are inclusive, hence the <=,
// and an empty area gives 0. Points beyond the image are skipped, so an area that is partly cut
// off counts low. Widget coordinates are used as image pixels, which needs a device pixel ratio of
// 1.
int darkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (area.contains(x, y) && image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 128) ++count;
    return count;
}

// A page row of a label and a value, the way a page shows a status.
TarnPageRow* statusRow(QWidget* value) {
    auto* row = new TarnPageRow(true);
    row->add(new KitText(QStringLiteral("Status"), kitFont(13), TWColorToken::text1), 1);
    row->add(value);
    return row;
}

TEST_F(KitMotionHostsTest, AStatusValueInAShortRowIsDrawnWholeWithoutGrowingTheRow) {
    // Two rows in an opening part (its own fade around them), one value hosted
    // for the shake and breath, one bare; the page is too narrow for the host's room.
    const QString text = QStringLiteral("Cannot sign in");
    auto* hostedValue = new KitText(text, kitFont(13), TWColorToken::text1);
    auto* host = new StatusMotionView(hostedValue, 0, std::nullopt, 500);
    auto* hosted = statusRow(host);
    auto* bare = statusRow(new KitText(text, kitFont(13), TWColorToken::text1));
    auto* part = new QWidget;
    auto* rows = new QVBoxLayout(part);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(hosted);
    rows->addWidget(bare);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PresenceView(part, true, PresencePlan{}));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    // Makes the page take the viewport's width in place of its own size hint; without it the rows
    // would not be squeezed when the window is made 180 wide.
    scroll->setWidgetResizable(true);
    Root root(scroll);
    root.window->setAttribute(Qt::WA_DontShowOnScreen, false);
    root.window->resize(180, 160);
    root.window->refresh();
    const QImage image = onScreen(*root.window);
    // Saved before the checks, so that the picture is there to look at when one of them fails.
    image.save(QString::fromStdString((testing::inBuild("tests/kit") / "kit-status-value-short-row.png").string()));
    // An ASSERT, because the rest proves nothing if the host got all the width it asked for.
    ASSERT_LT(host->width(), host->sizeHint().width()) << "the row was meant to be short of room";
    EXPECT_EQ(hosted->height(), bare->height()) << "the host's room made the row taller";
    EXPECT_EQ(hostedValue->size(), hostedValue->sizeHint()) << "the room was taken from the value";
    // The image is of the whole window, so both rows are mapped into window coordinates before
    // their pixels are counted.
    const QRect hostedArea(hosted->mapTo(root.window.get(), QPoint(0, 0)), hosted->size());
    const QRect bareArea(bare->mapTo(root.window.get(), QPoint(0, 0)), bare->size());
    const int drawn = darkPixels(image, hostedArea), reference = darkPixels(image, bareArea);
    // Guards the comparison below: two blank rows would also match. The tolerance there is a
    // twentieth of the bare row's count, so 200 dark pixels allow a difference of 10.
    EXPECT_GT(reference, 50);
    EXPECT_NEAR(drawn, reference, reference / 20) << "the hosted value is not drawn whole";
}

TEST_F(KitMotionHostsTest, AnArrivingLongTextWrapsToThePage) {
    auto* text = new KitText(QStringLiteral("The folders you choose on the iMac open here in the file manager "
                                            "whenever the picture is up over the cable."),
                             kitFont(13), TWColorToken::text1);
    text->setWrap(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* arriving = new ArriveView(text, 0, ArriveRole::part);
    column->addWidget(arriving);
    column->addStretch(1);
    Root root(page);
    root.window->setAttribute(Qt::WA_DontShowOnScreen, false);
    root.window->resize(200, 160);
    root.show();
    // Well past the arrival, so a half-faded text cannot lower the count of dark pixels.
    root.at(root.clock->now(), 2000);
    const QImage image = onScreen(*root.window);
    image.save(QString::fromStdString((testing::inBuild("tests/kit") / "kit-arrival-wraps.png").string()));
    EXPECT_LE(text->width(), 200);
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the wrapped lines are cut";
    // Taller than two lines means at least a third, so the text really wrapped in the 200 wide
    // page.
    EXPECT_GT(text->height(), 2 * QFontMetrics(kitFont(13)).height()) << "the text did not wrap";
    // Its last line is drawn.
    const QRect lastLine(text->mapTo(root.window.get(), QPoint(0, text->height() - QFontMetrics(kitFont(13)).height())),
                         QSize(text->width(), QFontMetrics(kitFont(13)).height()));
    EXPECT_GT(darkPixels(image, lastLine), 10);

    // A longer text later: the host takes the child's new height.
    text->setText(text->text() + QStringLiteral(" It stays until the picture goes down or you turn the drive off."));
    // Run twice because a new height travels up from the label through its host to the page, and
    // handling one layout request can post another.
    testing::processQtEvents();
    testing::processQtEvents();
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the host kept its old height";
}

// The red shake: the first count and a falling count do nothing, each rise
// shakes once, a rebuilt view goes on from the count before, and a streamed
// window never shakes.
TEST_F(KitMotionHostsTest, RedShakeShakesOncePerRiseAndARebuiltViewGoesOn) {
    // Held by the test and handed to each view in turn, so the last count outlives the view that
    // saw it.
    auto memory = std::make_shared<TWRedShake::Memory>();
    auto* view = new TWRedShake(block(40, 20), 2, memory);
    Root root(view);
    root.show();
    double start = root.clock->now();
    root.at(start, 100);
    EXPECT_EQ(view->currentPose(), MotionPose::identity()) << "the first count does not shake";
    start = root.clock->now();
    view->setCount(3);
    root.at(start, 440.0 / 12);
    EXPECT_NEAR(view->currentPose().x, -3.5, 0.01);
    root.at(start, 440);
    EXPECT_EQ(view->currentPose(), MotionPose::identity());
    view->setCount(2);
    // 20 ms after the count fell, when a shake started by the fall would already be under way.
    root.at(start, 460);
    EXPECT_EQ(view->currentPose(), MotionPose::identity()) << "a falling count does not shake";

    // The page is rebuilt: the new view starts from the count the old one left.
    auto* same = new TWRedShake(block(40, 20), 2, memory);
    Root again(same);
    // Each Root makes its own clock, so this one is moved to 100 ms past the first one's time
    // before showing; the memory shared by the views then never sees time run backwards.
    again.at(root.clock->now(), 100);  // one clock for the app's windows
    again.show();
    again.at(again.clock->now(), 40);
    EXPECT_EQ(same->currentPose(), MotionPose::identity()) << "the same count after a rebuild";
    // The memory was left at 2, so starting at 4 is a rise although this view has had no count
    // before. The shake is timed from the show() below.
    auto* risen = new TWRedShake(block(40, 20), 4, memory);
    Root third(risen);
    third.at(again.clock->now(), 100);
    start = third.clock->now();
    third.show();
    third.at(start, 440.0 / 12);
    EXPECT_NEAR(risen->currentPose().x, -3.5, 0.01) << "a rise across a rebuild shakes";

    third.streamed = {2};
    third.window->refresh();
    // A second later the last shake is long over, so any offset at the usual sampling point could
    // come only from the rise from 4 to 9.
    start = third.clock->now() + 1000;
    third.at(start, 0);
    risen->setCount(9);
    third.at(start, 440.0 / 12);
    EXPECT_EQ(risen->currentPose(), MotionPose::identity()) << "no shake on a streamed window";
}

}  // namespace
}  // namespace tarnwick
