// The kit's widgets rendered into images on Qt's offscreen platform, and their
// motions sampled on a manual clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <map>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitGallery.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

using testing::ensureQtApplication;
using testing::processQtEvents;
using testing::renderWidget;

// Makes sure a Qt application exists before a test creates its first widget. ensureQtApplication()
// returns early once there is one, so all tests of the process share a single application on the
// platform named by the first call. The plain TESTs further down do not use this fixture and make
// the same call themselves.
class KitWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApplication("offscreen"); }

    // Passed to makeKitGalleryPane() as its text source. The language is fixed here, so text
    // widths and wrapping in the rendered page do not follow the machine's locale.
    static std::string galleryText(std::string_view key) {
        return LocalizationStore::shared().text(key, DisplaySenderLanguage::english);
    }
};

// Turns 0xRRGGBB into an opaque pixel: 0xF4F2EF becomes (244, 242, 239) with alpha 255. An exact
// comparison with it therefore also requires the painted pixel to be opaque.
QRgb hexPixel(uint32_t hex) { return qRgb((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }

// Compares channel by channel and ignores alpha, so a fully transparent pixel counts as near
// black. Use it only where the area is known to be painted.
bool near(QRgb a, QRgb b, int tolerance = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The rows of `image` crossed from `left` to `right` by a line that is not `background`.
int countHairlines(const QImage& image, int left, int right, QRgb background) {
    int lines = 0;
    bool inLine = false;
    // Two rows at the top and bottom are left out, so the card's own edge is not taken for a line.
    for (int y = 2; y < image.height() - 2; ++y) {
        bool spans = true;
        // One background pixel ends the scan of a row, so text with gaps between its letters does
        // not count as a line.
        for (int x = left; x <= right && spans; ++x) spans = !near(image.pixel(x, y), background);
        // Adjacent crossed rows are one line: if rows 40 and 41 are both crossed, only row 40
        // raises the count.
        if (spans && !inLine) ++lines;
        inLine = spans;
    }
    return lines;
}

TEST_F(KitWidgetsTest, GalleryPageBackgroundHairlinesAndMeter) {
    struct Case {
        KitAppearance appearance;
        uint32_t window;
        uint32_t group;
        uint32_t accent;
        uint32_t track;
    };
    // Each case lists the colours as window, group, accent, track. The expected values are written
    // out instead of read from the kit's tokens, so a changed token fails here.
    for (Case c : {Case{KitAppearance::light, 0xF4F2EF, 0xFFFFFF, 0x2B2622, 0xDAD6D0},
                   Case{KitAppearance::dark, 0x1E1D1B, 0x2A2826, 0xE6E0D6, 0x48453F}}) {
        std::unique_ptr<QWidget> pane(makeKitGalleryPane(galleryText, c.appearance, std::make_shared<ManualMotionClock>()));
        QImage page = renderWidget(pane.get(), 520, 600);
        // Prints as a decimal number in a failure: 16052975 is the light case, 1973531 the dark
        // one.
        SCOPED_TRACE(c.window);
        // The image starts transparent and renderWidget() leaves out the palette background, so
        // these pixels match only if the pane's widgets paint the window colour themselves.
        for (QPoint p : {QPoint(3, 3), QPoint(516, 300), QPoint(260, 590)}) {
            EXPECT_EQ(page.pixel(p), hexPixel(c.window)) << p.x() << "," << p.y();
        }

        auto* group = pane->findChild<QWidget*>("gallery.group");
        ASSERT_NE(group, nullptr);
        // The page is rendered one image pixel per widget pixel, so the group's rectangle in pane
        // coordinates is also its rectangle in the image.
        QImage card = page.copy(QRect(group->mapTo(pane.get(), QPoint(0, 0)), group->size()));
        // The lines run from x = 14 to width - 15. Scanning from 15 to width - 16 leaves one pixel
        // to spare at each end.
        EXPECT_EQ(countHairlines(card, 15, card.width() - 16, hexPixel(c.group)), 2);
        // Inset 14 from both card edges: the pixels just outside the line are the card's.
        int firstLine = -1;
        for (int y = 2; y < card.height() && firstLine < 0; ++y) {
            if (!near(card.pixel(card.width() / 2, y), hexPixel(c.group)) && !near(card.pixel(15, y), hexPixel(c.group)))
                firstLine = y;
        }
        // Stops the test before a missing line would lead to reading row -1.
        ASSERT_GE(firstLine, 0);
        EXPECT_TRUE(near(card.pixel(13, firstLine), hexPixel(c.group)));
        EXPECT_TRUE(near(card.pixel(card.width() - 14, firstLine), hexPixel(c.group)));

        auto* meter = pane->findChild<QWidget*>("gallery.meter");
        ASSERT_NE(meter, nullptr);
        QImage bar = page.copy(QRect(meter->mapTo(pane.get(), QPoint(0, 0)), meter->size()));
        // The fill's width: how much of each pixel of the bar's middle row is accent over
        // track, left of the marker (at 0.7).
        QRgb track = hexPixel(c.track), accent = hexPixel(c.accent);
        // The red channel gives each pixel's share. In light, track is 218 and accent 43, so a red
        // of 131 gives (131 - 218) / (43 - 218), about 0.5. In dark the accent is the brighter
        // one, and the signs cancel in the same way. Adding up the shares counts partly covered
        // pixels at the fill's end as fractions.
        double filled = 0;
        for (int x = 0; x < 80; ++x) {
            double share = double(qRed(bar.pixel(x, 4)) - qRed(track)) / (qRed(accent) - qRed(track));
            filled += std::clamp(share, 0.0, 1.0);
        }
        EXPECT_NEAR(filled, 60, 0.5);
    }
}

TEST_F(KitWidgetsTest, PillsDotsAndKeycapsPaintTheirTokens) {
    MotionWindow::Sources sources;
    sources.appearance = [] { return std::optional<KitAppearance>(KitAppearance::light); };
    auto* holder = new QWidget;
    auto* pill = makeStatusPill(QStringLiteral("Failed"), TWStatus::problem, holder);
    pill->move(0, 0);
    auto* dot = new TarnStatusDot(DotTone::off, holder);
    dot->move(100, 0);
    auto* cap = new TarnKeycap(QStringLiteral("K"), false, holder);
    // The holder has no layout, so each piece is placed and sized by hand. The pixel positions
    // read below depend on these offsets.
    cap->move(0, 40);
    cap->resize(cap->sizeHint());
    pill->resize(pill->sizeHint());
    MotionWindow root(holder, sources);
    QImage image = renderWidget(&root, 200, 100);
    // The capsule's middle, left of the text: twBad at 13 % over nothing.
    QColor capsule = image.pixelColor(3, pill->height() / 2);
    // ARGB32 stores colour separately from alpha, so red reads close to the full 0xC2 although
    // alpha is only about 33 of 255.
    EXPECT_NEAR(capsule.alphaF(), 0.13, 0.01);
    EXPECT_NEAR(capsule.red(), 0xC2, 3);
    EXPECT_NEAR(capsule.green(), 0x37, 3);
    // The off dot is a ring: its centre is empty.
    EXPECT_EQ(qAlpha(image.pixel(103, 3)), 0);
    // The dot's left edge. Without this check a dot that paints nothing would pass the empty
    // centre as well.
    EXPECT_GT(qAlpha(image.pixel(100, 3)), 0);
    EXPECT_EQ(cap->height(), 22);
    EXPECT_GE(cap->width(), 22);
    // The lower edge band: darker than the cap's face above it.
    QColor face = image.pixelColor(3, 40 + 5), edge = image.pixelColor(3, 40 + 20);
    EXPECT_LT(edge.lightness(), face.lightness());
}

// A MotionWindow whose time, streamed screens, reduce-motion setting and screen ID the test
// controls. The source functions read the fields through `this`, so the object must stay where it
// was constructed. `root` is declared last and is therefore destroyed first, while the fields its
// functions read still exist. After changing a field, call refresh() so that the window reads it
// again.
struct ClockedRoot {
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    std::set<uint32_t> streamed;
    bool reduceMotion = false;
    std::unique_ptr<MotionWindow> root;

    ClockedRoot(QWidget* content, std::optional<uint32_t> screen) {
        MotionWindow::Sources sources;
        sources.clock = clock;
        sources.streamedScreens = [this] { return streamed; };
        sources.reduceMotion = [this] { return reduceMotion; };
        // Ignores the real QScreen, so the window's screen ID is the number the test chose,
        // whatever the offscreen platform offers.
        sources.screenID = [screen](const QScreen*) { return screen; };
        root = std::make_unique<MotionWindow>(content, std::move(sources));
        root->resize(300, 200);
        root->setAttribute(Qt::WA_DontShowOnScreen);
    }
    // Kept apart from construction so that tests can look at the context before the window knows
    // its screen. The events must run before the context is checked.
    void show() {
        root->show();
        processQtEvents();
    }
};

QWidget* fixedBlock(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

TEST_F(KitWidgetsTest, PresenceUnderReduceMotionOpensAtFullHeightAndOnlyFades) {
    for (bool isHint : {false, true}) {
        auto* holder = new QWidget;
        PresenceView* view = isHint ? PresenceView::hint(fixedBlock(40), false, 0, holder)
                                    : new PresenceView(fixedBlock(40), false, PresencePlan{}, 0, holder);
        view->resize(300, 0);
        ClockedRoot root(holder, 1u);
        root.reduceMotion = true;
        // `reduceMotion` was set after the window was built, so it has to be read again before the
        // view is shown.
        root.root->refresh();
        root.show();
        view->setShown(true);
        // A second motion with the same plan, started at the clock's initial 1000, predicts each
        // frame the view should apply.
        PresenceMotion expected(false, isHint ? PresencePlan::hint() : PresencePlan{});
        expected.setShown(true, TWKitMotionMode::reduced, 1000);
        // Compares at 0, 16.7 and so on up to 183.3 ms, and leaves the clock at 200 ms, when the
        // fade in is over.
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            PresenceFrame frame = expected.frame(root.clock->now());
            EXPECT_EQ(view->appliedFrame(), frame);
            EXPECT_EQ(view->height(), 40);
            root.clock->advance(1000.0 / 60);
        }
        EXPECT_EQ(view->appliedFrame(), (PresenceFrame{1, 1, true}));
        view->setShown(false);
        root.clock->advance(100);
        EXPECT_EQ(view->height(), 40);  // the height waits for the 160 ms fade
        // 180 ms after hiding, which is past the fade, so the height drops to 0 in one step.
        root.clock->advance(80);
        EXPECT_EQ(view->appliedFrame(), (PresenceFrame{0, 0, false}));
        EXPECT_EQ(view->height(), 0);
    }
}

TEST_F(KitWidgetsTest, StreamedWindowMakesEveryChangeImmediateAndOneShotsIgnoreTriggers) {
    auto* holder = new QWidget;
    auto* hint = PresenceView::hint(fixedBlock(30), false, 0, holder);
    hint->resize(300, 0);
    auto* pop = new OneShotView([](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::black); }, popLengthMs,
                                MotionPose::pop, std::nullopt, QSize(20, 20), holder);
    ClockedRoot root(holder, 7u);
    root.streamed = {7};
    root.root->refresh();
    EXPECT_FALSE(root.root->context().streamedWindow);  // not before the screen report
    root.show();
    EXPECT_TRUE(root.root->context().streamedWindow);
    EXPECT_EQ(root.root->context().mode(), TWKitMotionMode::still);
    // The clock is not advanced between this call and the checks: in still mode the end state has
    // to be there at once.
    hint->setShown(true);
    EXPECT_EQ(hint->appliedFrame(), (PresenceFrame{1, 1, true}));
    EXPECT_EQ(hint->height(), 30);
    pop->trigger();
    EXPECT_EQ(pop->pose(), MotionPose::identity());
    // Nothing is left waiting for a frame, so the ignored trigger did not start a hidden animation
    // either.
    EXPECT_EQ(root.clock->activeFrames(), 0u);

    // Off the streamed display the same trigger plays the pop from its start.
    root.streamed = {};
    root.root->refresh();
    pop->trigger();
    EXPECT_EQ(pop->pose().scale, 2.1);
    root.clock->advance(300);
    EXPECT_EQ(pop->pose(), MotionPose::pop(300, TWKitMotionMode::full));
}

TEST_F(KitWidgetsTest, LoopsWaitForTheScreenReportAndStopUnderReduceMotion) {
    auto* holder = new QWidget;
    auto* spinner = new TarnSpinner(16, 2, true, holder);
    ClockedRoot root(holder, 3u);
    EXPECT_FALSE(root.root->context().loopsAllowed);
    EXPECT_FALSE(root.root->context().windowScreenID);
    root.show();
    EXPECT_EQ(root.root->context().windowScreenID, 3u);
    EXPECT_TRUE(root.root->context().loopsAllowed);
    EXPECT_FALSE(root.root->context().streamedWindow);
    root.clock->advance(200);
    // The clock moves only when told to, so the angle can be checked almost exactly.
    EXPECT_NEAR(spinner->angle(), 90, 1e-9);
    root.reduceMotion = true;
    root.root->refresh();
    EXPECT_FALSE(root.root->context().loopsAllowed);
    // A stopped loop goes back to its rest position; it does not freeze at 90.
    EXPECT_EQ(spinner->angle(), 0);

    // The diagnostics window publishes no loops at all.
    MotionWindow::Sources quiet;
    quiet.waitingMotion = false;
    // The window does get a screen ID, so a missing screen report cannot be why its loops stay
    // off.
    quiet.screenID = [](const QScreen*) { return std::optional<uint32_t>(1); };
    MotionWindow diagnostics(new QWidget, quiet);
    diagnostics.setAttribute(Qt::WA_DontShowOnScreen);
    diagnostics.show();
    processQtEvents();
    EXPECT_FALSE(diagnostics.context().loopsAllowed);
}

TEST_F(KitWidgetsTest, ChromeTintAndTheScreenGoingAwayWhenHidden) {
    ClockedRoot root(new QWidget, 4u);
    // No appearance source is set here, and the tint is expected to be the light accent before the
    // window is ever shown.
    EXPECT_EQ(root.root->palette().color(QPalette::Highlight), toQColor(resolve(TWAssetColor::twAccent, KitAppearance::light)));
    root.show();
    EXPECT_EQ(root.root->context().windowScreenID, 4u);
    root.root->hide();
    processQtEvents();
    EXPECT_FALSE(root.root->context().windowScreenID);
    EXPECT_FALSE(root.root->context().loopsAllowed);
}

TEST_F(KitWidgetsTest, IconTileCrossFadesItsLooks) {
    auto* holder = new QWidget;
    auto* tile = new IconTile(IconSource{TarnGlyph::usbA}, false, std::nullopt, std::nullopt, holder);
    ClockedRoot root(holder, 1u);
    root.show();
    // Renders the whole window anew at each call. That runs Qt events but takes no time on the
    // manual clock, so a look can be sampled at an exact moment.
    auto cornerPixel = [&] { return renderWidget(root.root.get(), 300, 200).pixel(tile->mapTo(root.root.get(), QPoint(3, 14))); };
    EXPECT_EQ(cornerPixel(), hexPixel(0xE4DFD7));  // off: the tile colour
    tile->setOn(true);
    root.clock->advance(200);
    QRgb midway = cornerPixel();
    // Strictly between the two looks' red values, 228 and 43, so the pixel is a blend and not an
    // early or late switch.
    EXPECT_LT(qRed(midway), 0xE4);
    EXPECT_GT(qRed(midway), 0x2B);
    root.clock->advance(200);
    EXPECT_EQ(cornerPixel(), hexPixel(0x2B2622));  // on: the accent
}

TEST_F(KitWidgetsTest, PublishedStreamedScreensReachTheWindow) {
    Published<std::set<uint32_t>> screens;
    ClockedRoot root(new QWidget, 5u);
    root.root->watchStreamedScreens(screens);
    root.show();
    EXPECT_FALSE(root.root->context().streamedWindow);
    screens.set({5});
    // Checked without running events: a change published on the window's own thread takes effect
    // inside set().
    EXPECT_TRUE(root.root->context().streamedWindow);
    screens.set({0, 9});
    EXPECT_FALSE(root.root->context().streamedWindow);
    // A change published from another thread reaches the window on its own thread.
    std::thread([&] { screens.set({5}); }).join();
    // join() has returned, so the set is already published. The window still shows the old state
    // because the update waits in its event queue.
    EXPECT_FALSE(root.root->context().streamedWindow);
    processQtEvents();
    EXPECT_TRUE(root.root->context().streamedWindow);
}

TEST_F(KitWidgetsTest, DisplayPreviewSunriseOnTheClock) {
    auto* holder = new QWidget;
    auto* preview = new DisplayPreviewView({false, true, PreviewArrangement::extend}, false, [] { return false; }, holder);
    ClockedRoot root(holder, 1u);
    root.show();
    preview->setLive(true);
    // The map yields its keys in ascending order, which matters because the clock is only moved
    // forward. The advance is the rest up to `t`: 375 first, then 1500 - 375 = 1125.
    for (auto [t, sun] : std::map<double, double>{{375, 1}, {1500, 0}}) {
        root.clock->advance(t - (root.clock->now() - 1000));
        EXPECT_DOUBLE_EQ(preview->picture().frame.sunOpacity, sun) << t;
    }
    root.clock->advance(480);
    EXPECT_EQ(root.clock->activeFrames(), 0u);  // 1980 ms: done
    QImage image = renderWidget(root.root.get(), 300, 200);
    QPoint centre = preview->mapTo(root.root.get(), QPoint(59, 34));
    EXPECT_GT(qRed(image.pixel(centre)), 150);  // a lit window in the middle of the screen
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(KitTextLayoutTest, BalancedLineBreaksWithQtsLineBreaking) {
    testing::ensureQtApplication("offscreen");
    QFont font = kitFont(13);
    QString paragraph = QStringLiteral("Tarnwick keeps the picture on the iMac sharp while the cable is busy");
    QFontMetricsF metrics(font);
    // Wide enough for all but the last word: the greedy layout leaves one word alone.
    double width = metrics.horizontalAdvance(paragraph.left(paragraph.lastIndexOf(' '))) + 2;
    // The precondition of the test: if the text fitted on one line there would be nothing to
    // balance.
    ASSERT_EQ(qtLineStarts(paragraph, font, width).size(), 2u);
    QString balanced = balancedLineBreaks(paragraph, font, width);
    // The break replaces a space, so the length stays the same and 12 spaces become 11 plus one
    // newline.
    EXPECT_EQ(balanced.size(), paragraph.size());
    EXPECT_EQ(balanced.count('\n'), 1);
    EXPECT_EQ(balanced.count(' '), paragraph.count(' ') - 1);
    // Even lines: the break sits near the middle, not before the last word.
    qsizetype at = balanced.indexOf('\n');
    EXPECT_LT(std::abs(metrics.horizontalAdvance(balanced.left(at)) - metrics.horizontalAdvance(balanced.mid(at + 1))),
              metrics.horizontalAdvance(QStringLiteral("picture on")));
    // Text that fits on one line comes back unchanged.
    EXPECT_EQ(balancedLineBreaks(QStringLiteral("short"), font, width), QStringLiteral("short"));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Paints in black on transparent, so alpha alone tells where there is ink. The size is cut to
// whole pixels for the image.
QImage iconImage(const IconSource& source, double size) {
    QImage image(static_cast<int>(size), static_cast<int>(size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintIcon(painter, source, QRectF(0, 0, size, size), Qt::black);
    return image;
}

// Counts pixels that are more than half covered, so faint antialiased edges do not pass for
// artwork.
int inkedPixels(const IconSource& source, double size) {
    QImage image = iconImage(source, size);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return inked;
}

TEST(KitGlyphTest, EveryKitGlyphHasArtworkAndTheDrawnPortsDraw) {
    testing::ensureQtApplication("offscreen");
    // Walks the enum by number, which needs its values to run from 0 without gaps. A glyph added
    // within twGlyphCount is covered with no change here.
    for (size_t i = 0; i < twGlyphCount; ++i) {
        auto glyph = static_cast<TWGlyph>(i);
        SCOPED_TRACE(rawValue(glyph));
        EXPECT_FALSE(glyphImagePath(glyph).isEmpty());
        // A path alone does not prove that the artwork can be loaded and painted; the ink does.
        EXPECT_GT(inkedPixels({glyph}, 24), 10);
    }
    for (TarnGlyph glyph : {TarnGlyph::thunderbolt2, TarnGlyph::thunderbolt3, TarnGlyph::usbA}) {
        EXPECT_GT(inkedPixels({glyph}, 24), 20) << rawValue(glyph);
    }
    // usbA's tongue is filled; the other ports are outlines with an empty middle.
    EXPECT_GT(qAlpha(iconImage({TarnGlyph::usbA}, 48).pixel(24, 23)), 128);
    EXPECT_EQ(qAlpha(iconImage({TarnGlyph::thunderbolt3}, 48).pixel(24, 24)), 0);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The kit's widgets carry no meta-object of their own, so they are found by dynamic_cast.
template <class T>
T* findKitWidget(QWidget* root) {
    // Searches all descendants but not `root` itself. If several match, the first in
    // findChildren()'s order is returned.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* match = dynamic_cast<T*>(child)) return match;
    }
    return nullptr;
}

TEST(KitHintLineTest, MessageRunsButtonAndToneFill) {
    testing::ensureQtApplication("offscreen");
    int taps = 0;
    auto* group = new PageGroup;
    // A row ahead of the hint, so the hint is not the group's first row and has a hairline above
    // it.
    group->addRow(new TarnPageRow(true));
    auto* hint = new HintLine(HintTone::amber, QStringLiteral("Cable busy."), QString(), QStringLiteral("Retry"), [&] { ++taps; });
    group->addRow(hint);
    MotionWindow::Sources sources;
    MotionWindow root(group, sources);
    // Rendering also lays the widgets out, so it has to come before the button's centre and the
    // hint's position are used.
    QImage image = testing::renderWidget(&root, 300, 120);
    auto* message = findKitWidget<KitText>(hint);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Cable busy."));  // an empty text adds no space
    auto* button = findKitWidget<KitButton>(hint);
    ASSERT_NE(button, nullptr);
    QPoint inside = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, inside, button->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The release reports no button as still held, as a real one does. sendEvent() delivers at
    // once, so `taps` can be checked without running the event loop.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, button->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    EXPECT_EQ(taps, 1);
    // The amber fill over the white card, below the hairline.
    QColor fill = image.pixelColor(hint->mapTo(&root, QPoint(4, hint->height() / 2)));
    KitRgba amber = TWColor::resolve(TWColorToken::amberFill, KitAppearance::light);
    // Blending over white, whose blue is 1: a fill with blue 0.5 and alpha 0.2 would give 0.1 +
    // 0.8 = 0.9.
    EXPECT_NEAR(fill.blueF(), amber.blue * amber.alpha + 1 - amber.alpha, 0.02);
    // Keeps the check above from passing on a token so faint that the bare white card would match
    // it.
    EXPECT_LT(fill.blue(), 250);
}

}  // namespace
}  // namespace tarnwick
