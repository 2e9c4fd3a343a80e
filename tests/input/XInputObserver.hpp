/*
 * Opens an X connection separate from the injecting one and covers the screen with a focused
 * window, so that the server reports key, button and motion events to it as to an ordinary
 * program. The constructor sets up the window and reads the keycode table once; take() then drains
 * the queued events and names keys through that table. query() asks the server directly, so it
 * also shows a pointer move that made no event. Check ok() before any other call, as the rest
 * relies on a working connection.
 */
#pragma once
// Another client's view of injected input: a full-screen window of its own
// connection that has the keyboard focus and takes the pointer's motion,
// buttons and keys, and the pointer query.

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "input/SyntheticEvent.hpp"

namespace tarnwick::inputtest {

// Coordinates are relative to the root window. detail is the keycode or the button number, and 0
// for motion; keysym stays 0 for anything but keys. state holds the modifiers and buttons as they
// were just before the event, so a first press of button 1 does not show its own bit.
struct Seen {
    uint8_t type = 0;  // XCB_KEY_PRESS, XCB_MOTION_NOTIFY, ...
    uint32_t keysym = 0;
    uint16_t state = 0;
    int16_t x = 0, y = 0;
    uint8_t detail = 0;
};

// A full-screen window of its own connection that has the keyboard focus.
class Observer {
public:
    explicit Observer(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        // The values must follow the bit order of the mask: override-redirect first, then the
        // event mask. Override-redirect keeps a window manager from placing or framing the window.
        const uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                          XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        // Waiting for this reply also means the server has handled the create, map and focus
        // requests before the constructor returns.
        readMapping();
        ok_ = true;
    }
    ~Observer() { xcb_disconnect(connection_); }
    bool ok() const { return ok_; }

    // Takes the focus back (another client's new window took it) and goes on top.
    void focus() {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    // Everything the server delivered so far (after a round trip).
    std::vector<Seen> take() {
        // The round trip covers this connection only: a caller must first sync the injecting
        // connection, or its latest input may be absent.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        std::vector<Seen> seen;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events sent by SendEvent and is not part of the type.
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                seen.push_back({type, keysyms_[key->detail], key->state, key->root_x, key->root_y, key->detail});
            } else if (type == XCB_MOTION_NOTIFY) {
                auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                seen.push_back({type, 0, motion->state, motion->root_x, motion->root_y, 0});
            } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
                seen.push_back({type, 0, button->state, button->root_x, button->root_y, button->detail});
            }
            free(event);
        }
        return seen;
    }
    // The pointer's position and button mask from the pointer query.
    std::pair<InputPoint, uint16_t> query() {
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        std::pair<InputPoint, uint16_t> out{{double(reply->root_x), double(reply->root_y)}, reply->mask};
        free(reply);
        return out;
    }

private:
    void readMapping() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_,
            xcb_get_keyboard_mapping(connection_, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        // Takes the first, unshifted keysym of each keycode, so Shift+A is seen as 'a' with Shift
        // in state. With min_keycode 8 and 7 keysyms per keycode, code 38 reads index 210. The int
        // counter can pass 255, where a uint8_t would wrap.
        for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
            keysyms_[uint8_t(code)] = syms[(code - setup->min_keycode) * reply->keysyms_per_keycode];
        free(reply);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0, window_ = 0;
    std::map<uint8_t, uint32_t> keysyms_;
    bool ok_ = false;
};

}  // namespace tarnwick::inputtest
