/*
 * Counts input by emptying a queue of XInput2 raw events whenever a caller asks, with no thread or
 * timer. Both questions first drain the connection, which is made on first use and made again once
 * it is broken. Draining keeps two results between calls: a counter that only grows and a bit set
 * of held buttons, which also decides whether motion counts as a drag.
 */
#include "builtin/x11/X11InputActivity.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

// Buttons 4 to 7 are the scroll wheel.
bool isClickButton(uint32_t detail) { return detail >= 1 && detail < 32 && (detail <= 3 || detail >= 8); }

}  // namespace

X11InputActivity::X11InputActivity(std::string displayName) : displayName_(std::move(displayName)) {}

X11InputActivity::~X11InputActivity() = default;

bool X11InputActivity::connect() {
    if (server_ && !server_->isBroken()) return true;
    server_ = x11::Server::connect(displayName_);
    if (!server_) return false;
    const auto opcode = x11::selectRawInput(
        *server_, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                      XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION);
    if (!opcode) return false;
    opcode_ = *opcode;
    return true;
}

void X11InputActivity::drain() {
    if (!connect()) return;
    xcb_connection_t* c = server_->connection();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            // Generic events of all extensions share one response type, so the extension's opcode
            // tells the XInput2 ones apart.
            if (generic->extension == opcode_) {
                auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
                // Button 1 gives the bit 0x2. A detail of 32 or more gives no bit, since such a
                // shift is undefined for a 32-bit value; key presses also pass here with their
                // keycode as detail.
                const uint32_t bit = raw->detail < 32 ? 1u << raw->detail : 0;
                switch (generic->event_type) {
                    case XCB_INPUT_RAW_KEY_PRESS:
                        ++count_;
                        break;
                    case XCB_INPUT_RAW_BUTTON_PRESS:
                        if (isClickButton(raw->detail)) {
                            ++count_;
                            rawButtonsDown_ |= bit;
                        }
                        break;
                    case XCB_INPUT_RAW_BUTTON_RELEASE:
                        rawButtonsDown_ &= ~bit;
                        break;
                    case XCB_INPUT_RAW_MOTION:
                        if (rawButtonsDown_ != 0) ++count_;  // a drag
                        break;
                    default:
                        break;
                }
            }
        }
        std::free(event);
    }
}

// Joins two sources: the server's pointer state, which covers buttons 1 to 3 and also a press made
// before the events were selected, and the raw bit set, which adds buttons 8 and up. If no server
// answers, the bit set alone decides.
bool X11InputActivity::buttonHeld() {
    drain();
    auto server = server_ ? server_ : x11::sharedServer(displayName_);
    if (!server) return rawButtonsDown_ != 0;
    xcb_connection_t* c = server->connection();
    x11::Reply<xcb_query_pointer_reply_t> reply{xcb_query_pointer_reply(c, xcb_query_pointer(c, server->root()), nullptr)};
    const bool pointerButtons =
        reply && (reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
    return pointerButtons || rawButtonsDown_ != 0;
}

uint64_t X11InputActivity::count() {
    drain();
    return count_;
}

}  // namespace tarnwick
