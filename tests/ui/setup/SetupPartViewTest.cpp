// A setup page part as the running window paints it (its backing store, on a
// manual clock): a part rising into place is drawn whole below its resting
// box, an effect nested in an arriving part shows while the part still fades, a gone part keeps its last look while it fades, and a part
// that stops being shown fades out rising instead of vanishing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>

#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/setup/SetupArtifacts.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupPartView.hpp"

namespace tarnwick {
namespace {

using testing::setupArtifacts;

// A plain coloured box that asks for its size.
class Box : public QWidget {
public:
    explicit Box(QSize size) : size_(size) { setFixedSize(size); }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

QWidget* block(int w, int h, QColor colour) {
    auto* widget = new Box(QSize(w, h));
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}

int pixelsNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 40) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!image.rect().contains(x, y)) continue;
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance)
                ++count;
        }
    return count;
}

// A window root on a manual clock, shown (so it paints its backing store),
// whose body is a column of a fixed top block, one part and a bottom block,
// rebuilt as a page is.
struct ShownPage {
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    bool reduce = false;
    bool streamed = false;
    QWidget* holder = nullptr;
    std::unique_ptr<MotionWindow> root;
    QWidget* body = nullptr;

    ShownPage() {
        testing::ensureOffscreenSetupApp();
        holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto sources = testing::switchableSetupSources(clock, &reduce, &streamed);
        root = std::make_unique<MotionWindow>(holder, std::move(sources));
        root->resize(200, 200);
        root->refresh();
        root->show();
        QApplication::processEvents();
    }
    // A new body: white above, the part, white below, as the page frame stacks its parts.
    void put(QWidget* part) {
        delete body;
        body = new QWidget(holder);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 20, 0, 0);
        column->setSpacing(14);
        column->addWidget(block(200, 30, Qt::white));
        if (part) column->addWidget(part, 0, Qt::AlignHCenter);
        column->addWidget(block(200, 30, Qt::white));
        column->addStretch(1);
        holder->layout()->addWidget(body);
        body->show();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void refresh() {
        root->refresh();
        QApplication::processEvents();
    }
    double now() const { return clock->now(); }
    void advance(double ms) {
        clock->advance(ms, 5);
        QApplication::processEvents();
    }
    // What the window shows on its screen.
    QImage screen() {
        root->repaint();
        QApplication::processEvents();
        return root->screen()->grabWindow(root->winId()).toImage();
    }
    QRect inRoot(const QWidget* w) const { return QRect(w->mapTo(root.get(), QPoint(0, 0)), w->size()); }
    // The block laid out under the part.
    QWidget* below() const { return body->layout()->itemAt(body->layout()->count() - 2)->widget(); }
};

// The slots of a page keyed "step" whose extra is shown, gone or absent.
SetupPartSlots extraSlots(const std::shared_ptr<SetupViewMemory>& memory, bool shown, bool gone) {
    SetupPageMotion motion = SetupPageMotion::rest();
    motion.key = "step";
    motion.active = true;
    motion.settled = true;
    motion.indices.hasExtra = shown || gone;
    motion.extraGone = gone;
    return SetupPartSlots{motion, true, memory};
}

// Dark pixels (the black parts these tests show) in an area.
int darkIn(const QImage& image, const QRect& area) { return pixelsNear(image, area, Qt::black, 200); }

using Spec = SetupPartView::Spec;

Spec partSpec(const std::string& key, int index) {
    return Spec{index, ArriveRole::part, key, false, true, true, false, false, false};
}

TEST(SetupPartViewTest, AnEffectNestedInAnArrivingPartShowsMidArrival) {
    ShownPage page;
    auto memory = std::make_shared<SetupViewMemory>();
    // The ready page's extra: the finish pill's success (160 ms late) inside the part's own fade.
    auto* pill = block(80, 24, QColor(40, 160, 60));
    auto* success = new SetupSuccessArrival(pill, 160, true, KitColorRef(TWColorToken::ok), 10.4, 0);
    page.put(new SetupPartView(success, partSpec("ready", 3), "extra", memory));
    page.advance(300);
    const QImage image = page.screen();
    image.save(QString::fromStdString((setupArtifacts("effects") / "nested-success-300ms.png").string()));
    ASSERT_LT(success->currentPose().scale, 1) << "the success was meant to be growing still";
    ASSERT_LT(dynamic_cast<SetupPartView*>(success->parentWidget())->currentPose().opacity, 1) << "and the part fading in";
    EXPECT_GT(pixelsNear(image, page.inRoot(pill), QColor(40, 160, 60), 80), pill->width() * pill->height() / 3)
        << "the pill inside the arriving part is not drawn";
}

TEST(SetupPartViewTest, ARisingPartIsDrawnWholeBelowItsRestingBox) {
    for (const ArriveRole role : {ArriveRole::part, ArriveRole::drawing}) {
        SCOPED_TRACE(role == ArriveRole::part ? "part" : "drawing");
        ShownPage page;
        auto memory = std::make_shared<SetupViewMemory>();
        Spec spec = partSpec("step", 0);
        spec.role = role;
        auto* content = block(60, 20, Qt::black);
        content->setMaximumHeight(20);  // a drawing's greatest height
        auto* part = new SetupPartView(content, spec, "title", memory);
        page.put(part);
        page.advance(1400);
        const QRect rest = page.inRoot(content);
        EXPECT_EQ(rest.size(), QSize(60, 20));
        EXPECT_EQ(rest.top(), 20 + 30 + 14) << "the part is laid out as its content";
        EXPECT_EQ(page.inRoot(page.below()).top(), rest.bottom() + 1 + 14) << "and takes no room for its rise";
        QImage image = page.screen();
        image.save(QString::fromStdString((setupArtifacts("effects") / "rising-part-rest.png").string()));
        const QRect underneath(rest.left(), rest.bottom() + 1, rest.width(), 3);
        EXPECT_EQ(darkIn(image, underneath), 0);
        EXPECT_EQ(darkIn(image, rest), 60 * 20) << "at rest the part fills its box";

        // A new key arrives afresh: 100 ms in it is still well below its place.
        spec.key = "next";
        content = block(60, 20, Qt::black);
        part = new SetupPartView(content, spec, "title", memory);
        page.put(part);
        page.advance(100);
        ASSERT_GT(part->currentPose().y, 3) << "the part was meant to be well below its place";
        image = page.screen();
        image.save(QString::fromStdString((setupArtifacts("effects") / "rising-part-100ms.png").string()));
        EXPECT_GT(darkIn(image, underneath), 60 * 3 * 8 / 10) << "the rows below the resting box are cut";
    }
}

TEST(SetupPartViewTest, AGoneExtraFadesWithItsLastLookAndThenShowsNothing) {
    ShownPage page;
    auto memory = std::make_shared<SetupViewMemory>();
    page.put(extraSlots(memory, true, false).wrap(SetupPartSlots::Part::extra, block(60, 20, Qt::black)));
    page.advance(1400);
    const QRect area = page.inRoot(page.body->findChild<QWidget*>("setup.part.extra"));
    // Gone: the page now gives another content (or none); the slot keeps its last look.
    page.put(extraSlots(memory, false, true).wrap(SetupPartSlots::Part::extra, block(60, 20, Qt::red)));
    page.advance(60);
    QImage image = page.screen();
    image.save(QString::fromStdString((setupArtifacts("effects") / "gone-extra-60ms.png").string()));
    const QRect around = area.adjusted(0, -8, 0, 8);
    EXPECT_GT(darkIn(image, around), 60 * 20 * 9 / 10) << "the last look shows while it fades";
    EXPECT_EQ(pixelsNear(image, around, Qt::red), 0) << "the new content shows in a gone slot";
    page.put(extraSlots(memory, false, true).wrap(SetupPartSlots::Part::extra, nullptr));
    page.advance(30);
    EXPECT_GT(darkIn(page.screen(), around), 0) << "a rebuilt page keeps the fading look";
    page.advance(60);
    EXPECT_EQ(darkIn(page.screen(), around), 0) << "faded out within 0.14 s";
    // Its page clears it: nothing is left to show.
    page.put(extraSlots(memory, false, false).wrap(SetupPartSlots::Part::extra, nullptr));
    page.advance(200);
    image = page.screen();
    image.save(QString::fromStdString((setupArtifacts("effects") / "gone-extra-after.png").string()));
    EXPECT_EQ(darkIn(image, around), 0);
}

TEST(SetupPartViewTest, APartNoLongerShownFadesRisingOverThePageOrGoesAtOnceWhenStill) {
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "still" : "full");
        ShownPage page;
        auto memory = std::make_shared<SetupViewMemory>();
        page.put(extraSlots(memory, true, false).wrap(SetupPartSlots::Part::extra, block(60, 20, Qt::black)));
        page.advance(1400);
        const QRect area = page.inRoot(page.body->findChild<QWidget*>("setup.part.extra"));
        const int belowWithPart = page.inRoot(page.below()).top();
        page.streamed = still;
        page.refresh();
        page.put(extraSlots(memory, false, false).wrap(SetupPartSlots::Part::extra, nullptr));
        EXPECT_EQ(page.inRoot(page.below()).top(), belowWithPart - 20 - 14) << "the page closes up at once";
        page.advance(90);
        QImage image = page.screen();
        image.save(QString::fromStdString(
            (setupArtifacts("effects") / (still ? "removed-extra-still-90ms.png" : "removed-extra-full-90ms.png")).string()));
        const QRect around = area.adjusted(0, -8, 0, 8);
        if (still) {
            EXPECT_EQ(darkIn(image, around), 0) << "still: gone at once";
            continue;
        }
        EXPECT_GT(darkIn(image, around), 60 * 20 / 2) << "the removed part fades out over the page";
        EXPECT_GT(darkIn(image, QRect(area.left(), area.top() - 3, area.width(), 3)), 0) << "rising as it goes";
        page.advance(60);
        EXPECT_EQ(darkIn(page.screen(), around), 0) << "gone after 140 ms";
        page.put(extraSlots(memory, false, false).wrap(SetupPartSlots::Part::extra, nullptr));
        page.advance(200);
        EXPECT_EQ(darkIn(page.screen(), around), 0) << "a later page shows it no more";
    }
}

}  // namespace
}  // namespace tarnwick
