// Kit windows on a private X server: the window height spring moving a real
// X11 window, and the gallery program's picture in light and dark.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "kit/WindowHeightMotion.hpp"
#include "kit/qt/QtWindowHeight.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using testing::processQtEvents;

// One X server and one Qt application on it for the whole program.
testing::XvfbServer& server() {
    static testing::XvfbServer xvfb(1280, 1024);
    return xvfb;
}

class KitWindowIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server().started()) GTEST_SKIP() << server().failure();
        if (!QApplication::instance()) ::setenv("DISPLAY", server().display().c_str(), 1);
        testing::ensureQtApplication("xcb");
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "Qt runs on " << qPrintable(QGuiApplication::platformName());
    }
};

// The window's frame as the X server has it (a round trip on Qt's own connection,
// so every request Qt queued before is answered first).
QRect serverGeometry(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!g) return {};
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, g->root, 0, 0), nullptr);
    QRect r(t ? t->dst_x : g->x, t ? t->dst_y : g->y, g->width, g->height);
    free(t);
    free(g);
    return r;
}

// A timer port the test steps itself, at exact times.
struct SteppedTimer {
    double now = 50.0;
    std::function<bool()> tick;
    bool cancelled = false;

    HeightMotionTimer port() {
        return {[this] { return now; },
                [this](double, std::function<bool()> t) -> std::function<void()> {
                    tick = std::move(t);
                    cancelled = false;
                    return [this] { cancelled = true; };
                }};
    }
    // One tick at `seconds` after the start; false once the timer has ended.
    bool step(double at) {
        now = at;
        if (!tick || cancelled) return false;
        if (!tick()) tick = nullptr;
        processQtEvents();
        return true;
    }
};

std::unique_ptr<QWidget> shownWindow(int height) {
    auto window = std::make_unique<QWidget>();
    window->setGeometry(200, 150, 400, height);
    window->show();
    for (int i = 0; i < 200 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i) processQtEvents();
    return window;
}

TEST_F(KitWindowIntegrationTest, HeightSpringKeepsTheTopEdgeAndLandsOnTheTarget) {
    auto window = shownWindow(600);
    ASSERT_EQ(serverGeometry(window.get()).height(), 600);
    SteppedTimer timer;
    auto motion = WindowHeightMotion::make(qtHeightMotionWindow(window.get()), timer.port());
    motion->animate(400, false);
    ASSERT_TRUE(timer.tick);
    int previous = 600;
    double landedAt = -1;
    for (int k = 1; k < 60; ++k) {
        double tau = k / 60.0;
        if (!timer.step(50.0 + tau)) break;
        QRect g = serverGeometry(window.get());
        SCOPED_TRACE(tau);
        EXPECT_EQ(g.top(), 150);
        EXPECT_EQ(g.width(), 400);
        EXPECT_LE(g.height(), previous);
        EXPECT_GE(g.height(), 400);
        previous = g.height();
        if (!timer.tick) landedAt = tau;
        if (tau < HeightSpring::endSeconds) {
            EXPECT_EQ(g.height(), std::lround(HeightSpring::height(600, 400, 0, tau)));
        }
    }
    // The first tick at or after 0.535 s is the 33rd (0.55 s): exactly the target, and the timer ends.
    EXPECT_DOUBLE_EQ(landedAt, 33 / 60.0);
    EXPECT_EQ(serverGeometry(window.get()).height(), 400);
    EXPECT_FALSE(motion->isMoving());
}

TEST_F(KitWindowIntegrationTest, RetargetContinuesFromTheCurrentHeightAndSpeed) {
    auto window = shownWindow(600);
    SteppedTimer timer;
    auto motion = WindowHeightMotion::make(qtHeightMotionWindow(window.get()), timer.port());
    motion->animate(400, false);
    for (int k = 1; k <= 6; ++k) timer.step(50.0 + k / 60.0);  // 0.1 s
    int atRetarget = serverGeometry(window.get()).height();
    double from = HeightSpring::height(600, 400, 0, 0.1), speed = HeightSpring::speed(600, 400, 0, 0.1);
    EXPECT_LT(speed, 0);
    motion->animate(700, false);
    timer.step(50.1 + 1 / 60.0);
    int next = serverGeometry(window.get()).height();
    EXPECT_EQ(next, std::lround(HeightSpring::height(from, 700, speed, 1 / 60.0)));
    EXPECT_LE(std::abs(next - atRetarget), 12);  // no jump: one tick's worth of movement
    for (int k = 2; k < 60 && timer.step(50.1 + k / 60.0); ++k) EXPECT_EQ(serverGeometry(window.get()).top(), 150);
    EXPECT_EQ(serverGeometry(window.get()).height(), 700);
}

TEST_F(KitWindowIntegrationTest, ImmediateMoveAndClosedWindow) {
    auto window = shownWindow(600);
    SteppedTimer timer;
    auto motion = WindowHeightMotion::make(qtHeightMotionWindow(window.get()), timer.port());
    motion->animate(450, true);
    processQtEvents();
    EXPECT_EQ(serverGeometry(window.get()), QRect(200, 150, 400, 450));
    EXPECT_FALSE(timer.tick);
    motion->animate(300, false);
    window.reset();  // closed while moving: ticks change nothing, and the timer ends by 0.535 s
    int ticks = 0;
    for (int k = 1; k < 60 && timer.step(50.0 + k / 60.0); ++k) ++ticks;
    EXPECT_EQ(ticks, 33);
}

TEST_F(KitWindowIntegrationTest, GalleryShowsThePageInLightAndDark) {
    testing::TempDir dir;
    struct Case {
        const char* appearance;
        QRgb window;
    };
    for (Case c : {Case{"light", qRgb(0xF4, 0xF2, 0xEF)}, Case{"dark", qRgb(0x1E, 0x1D, 0x1B)}}) {
        std::string file = (dir / (std::string(c.appearance) + ".png")).string();
        std::string command = "DISPLAY=" + server().display() + " " + testing::inBuild("kit/kit-gallery").string() +
                              " --appearance " + c.appearance + " --grab " + file + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        QImage grab(QString::fromStdString(file));
        ASSERT_FALSE(grab.isNull());
        EXPECT_EQ(grab.pixel(4, grab.height() - 4), c.window) << c.appearance;
        EXPECT_EQ(grab.pixel(grab.width() / 2, grab.height() - 4), c.window) << c.appearance;
    }
}

}  // namespace
}  // namespace tarnwick
