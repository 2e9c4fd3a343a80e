#pragma once
// Moves and clicks the pointer of an X server through XTest, on a connection
// of its own, for the tests that watch the pointer.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <string>

namespace tarnwick::inputtest {

// Moves and clicks the pointer through XTest on its own connection.
class FakePointer {
public:
    explicit FakePointer(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~FakePointer() { xcb_disconnect(connection_); }
    void moveTo(int16_t x, int16_t y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void button(uint8_t button, bool down) { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, 0, 0); }

private:
    void fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
        xcb_void_cookie_t cookie = xcb_test_fake_input_checked(connection_, type, detail, XCB_CURRENT_TIME,
                                                               type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, x, y, 0);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            ADD_FAILURE() << "XTest refused the fake input";
        }
    }
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

}  // namespace tarnwick::inputtest
