// The `tarnwick` program's home window under Xvfb while it streams to the
// receiver peer: the columns meet at the handle 219 from the left, the iMac's
// group stands open with its six pages, the garden corner shows its scene,
// and after two pages Ctrl+[ brings back the first; on the connection page
// the set-up check runs as it appears, the cable row reads just connected
// and the toolbar's key stops the stream.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/LiveHomeWindowRig.hpp"
#include "tests/app/OwnNetwork.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// The pixels of a region, to compare two pictures of the same place.
QImage region(const QImage& image, const QRect& rect) { return image.copy(rect); }

int darkPixels(const QImage& image, const QRect& rect) {
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) dark += qGray(image.pixel(x, y)) < 120;
    return dark;
}

TEST(AppHomeWindow, TheLiveWindowsColumnsGroupGardenAndHistory) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start();
    if (HasFatalFailure()) return;
    auto& person = *rig.person;
    const xcb_window_t window = *rig.window;
    const QImage live = rig.shoot("live.png");
    ASSERT_FALSE(live.isNull());

    // The handle between the sidebar's colour and the window's.
    const int y = live.height() - 200;
    const QRgb sidebar = live.pixel(210, y), handle = live.pixel(219, y), pane = live.pixel(230, y);
    EXPECT_NE(sidebar, pane);
    EXPECT_NE(handle, sidebar);
    EXPECT_NE(handle, pane);
    // The group is open: the connection page's row (the sixth) has its words.
    // The rows sit where a 720-tall window puts them (menu bar included).
    const int menuBar = LiveHomeWindowRig::menuBar(live);
    EXPECT_GT(darkPixels(live, QRect(60, menuBar + 340, 70, 16)), 20);
    // The garden corner holds a picture, not the plain sidebar.
    std::set<QRgb> colours;
    for (int gy = live.height() - 140; gy < live.height() - 70; gy += 3)
        for (int gx = 15; gx < 205; gx += 3) colours.insert(live.pixel(gx, gy));
    EXPECT_GT(colours.size(), 10u);

    // Sound, then Camera; Ctrl+[ returns to Sound.
    const QRect heading(280, menuBar + 10, 400, 40);
    ASSERT_TRUE(person.clickIn(window, 85, menuBar + 236));
    std::this_thread::sleep_for(500ms);
    const QImage sound = rig.shoot("sound.png");
    ASSERT_TRUE(person.clickIn(window, 85, menuBar + 292));
    std::this_thread::sleep_for(500ms);
    const QImage camera = rig.shoot("camera.png");
    EXPECT_NE(region(sound, heading), region(camera, heading));
    ASSERT_TRUE(person.pressWithControlIn(window, 0x5b));  // bracketleft
    std::this_thread::sleep_for(500ms);
    const QImage back = rig.shoot("back.png");
    EXPECT_EQ(region(back, heading), region(sound, heading));
    // The keyboard page of the live iMac.
    ASSERT_TRUE(person.clickIn(window, 85, menuBar + 264));
    std::this_thread::sleep_for(1500ms);  // the sound page has left, the keyboard page risen
    const QImage keyboard = rig.shoot("keyboard.png");
    EXPECT_NE(region(keyboard, heading), region(back, heading));

    // The connection page of the live iMac, and the toolbar's key at the
    // trailing end, which reads Disconnect and stops the stream.
    ASSERT_TRUE(person.clickIn(window, 85, menuBar + 348));
    std::this_thread::sleep_for(500ms);
    const QImage connection = rig.shoot("connection.png");
    EXPECT_NE(region(connection, heading), region(back, heading));
    // The page ran the set-up check as it appeared; the stream has just begun.
    EXPECT_TRUE(rig.app->waitForError("[home] connection: the set-up check runs", 10s)) << rig.tail();
    const std::string justConnected =
        LocalizationStore::shared().text("sender.home.just_connected", DisplaySenderLanguage::english);
    EXPECT_TRUE(rig.app->waitForError("\u00B7 " + justConnected, 10s)) << rig.tail();
    const QRect key(connection.width() - 100, menuBar + 36, 88, 18);
    EXPECT_GT(darkPixels(connection, key), 20) << "the key shows its label";
    ASSERT_TRUE(person.clickIn(window, connection.width() - 50, menuBar + 45));
    EXPECT_TRUE(rig.app->waitForError("connect: teardown reason=sender_user_stop", 10s)) << rig.tail();
    std::this_thread::sleep_for(500ms);
    rig.shoot("stopped.png");

    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
