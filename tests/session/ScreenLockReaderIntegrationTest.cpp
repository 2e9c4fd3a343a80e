// The screen lock where logind cannot be asked: the X screen saver's state,
// on a private X server whose saver the test turns on and off.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "session/linux/ScreenLockReader.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

void forceSaver(const std::string& display, uint8_t mode) {
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    xcb_force_screen_saver(x, mode);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
}

TEST(ScreenLockReaderTest, WithoutLogindTheXScreenSaverSaysWhetherTheScreenIsLocked) {
    tarnwick::testing::XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    // A bus nobody listens on: logind cannot answer.
    auto locked = makeScreenLockReader({"unix:path=/nonexistent/bus", std::nullopt, xvfb.display()});
    ASSERT_TRUE(xScreenSaverOn(xvfb.display()).has_value()) << "the server has no screen saver extension";
    EXPECT_EQ(logindSessionLocked({"unix:path=/nonexistent/bus", std::nullopt, xvfb.display()}), std::nullopt);
    EXPECT_FALSE(locked());
    forceSaver(xvfb.display(), XCB_SCREEN_SAVER_ACTIVE);
    EXPECT_TRUE(locked());
    forceSaver(xvfb.display(), XCB_SCREEN_SAVER_RESET);
    EXPECT_FALSE(locked());
    EXPECT_EQ(xScreenSaverOn(":999"), std::nullopt) << "no X server there";
}

}  // namespace
