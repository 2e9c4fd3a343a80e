// The ⌃⌥⌘B hot key on a private X server: a press of Control+Alt+Super+B,
// made with XTest, reaches the main queue once; released, it reaches nothing.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <thread>

#include "builtin/x11/X11HotKey.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

// Keycodes of the server's default keymap.
constexpr uint8_t kControl = 37, kAlt = 64, kSuper = 133, kB = 56;

void press(xcb_connection_t* c, std::initializer_list<uint8_t> chord) {
    for (auto key : chord) xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool pumpUntil(PumpedQueue& queue, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        queue.runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(X11HotKey, ChordReachesTheMainQueueWhileGrabbed) {
    testing::XvfbServer x(640, 480);
    if (!x.started()) GTEST_SKIP() << x.failure();
    auto queue = std::make_shared<PumpedQueue>("main", false);
    int presses = 0;
    auto key = x11HotKey(queue, x.display());
    key.grab([&] { ++presses; });
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    press(c, {kControl, kAlt, kB});  // without Super: not the chord
    press(c, {kControl, kAlt, kSuper, kB});
    EXPECT_TRUE(pumpUntil(*queue, [&] { return presses == 1; }, 3.0));
    key.release();
    press(c, {kControl, kAlt, kSuper, kB});
    pumpUntil(*queue, [] { return false; }, 0.3);
    EXPECT_EQ(presses, 1);
    xcb_disconnect(c);
}

}  // namespace
}  // namespace tarnwick
