// The button-up through XTest, on the process's shared connection to the display.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

#include "input/MouseButtonRelease.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

bool releaseMouseButton(const std::string& displayName, int button) {
    // X numbers the buttons 1 left, 2 middle, 3 right.
    static constexpr uint8_t xButtons[3] = {1, 3, 2};
    if (button < 0 || button > 2) return false;
    auto server = x11::sharedServer(displayName);
    if (!server) return false;
    xcb_connection_t* c = server->connection();
    xcb_void_cookie_t cookie = xcb_test_fake_input_checked(c, XCB_BUTTON_RELEASE, xButtons[button], XCB_CURRENT_TIME,
                                                           XCB_NONE, 0, 0, 0);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

}  // namespace tarnwick
