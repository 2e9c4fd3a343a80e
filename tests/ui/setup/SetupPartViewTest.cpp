// A setup page part as the running window paints it (its backing store, on a
// manual clock): a part rising into place is drawn whole below its resting
// box, an effect nested in an arriving part shows while the part still
// fades, a gone part keeps its last look while it fades, and a part that
// stops being shown fades out rising instead of vanishing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>
#include <iostream>

#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupPartView.hpp"

namespace tarnwick {
namespace {

std::filesystem::path artifacts() {
    const auto dir = std::filesystem::path(TARNWICK_SETUP_ARTIFACTS_UNIT) / "effects";
    std::filesystem::create_directories(dir);
    return dir;
}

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
        auto sources = testing::manualSetupSources(clock);
        sources.reduceMotion = [this] { return reduce; };
        sources.streamedScreens = [this] { return streamed ? std::set<uint32_t>{1} : std::set<uint32_t>{}; };
        sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(1); };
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
        column->setSpacing(0);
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
};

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
    image.save(QString::fromStdString((artifacts() / "nested-success-300ms.png").string()));
    ASSERT_LT(success->currentPose().scale, 1) << "the success was meant to be growing still";
    ASSERT_LT(dynamic_cast<SetupPartView*>(success->parentWidget())->currentPose().opacity, 1) << "and the part fading in";
    EXPECT_GT(pixelsNear(image, page.inRoot(pill), QColor(40, 160, 60), 80), pill->width() * pill->height() / 3)
        << "the pill inside the arriving part is not drawn";
}

}  // namespace
}  // namespace tarnwick
