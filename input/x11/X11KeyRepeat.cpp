#include "input/x11/X11KeyRepeat.hpp"

#include <xcb/xcb.h>

#include "platform/x11/X11Server.hpp"

namespace tarnwick {

bool X11KeyRepeat::repeats(uint8_t keycode) const {
    if (!connection_) return false;
    const x11::Reply<xcb_get_keyboard_control_reply_t> control{
        xcb_get_keyboard_control_reply(connection_, xcb_get_keyboard_control(connection_), nullptr)};
    return control && control->global_auto_repeat != 0 &&
           (control->auto_repeats[keycode / 8] & (1u << (keycode % 8))) != 0;
}

void X11KeyRepeat::set(uint8_t keycode, bool on) const {
    if (!connection_) return;
    const uint32_t values[] = {keycode, uint32_t(on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF)};
    // Checked, its answer dropped: an error never waits unread on the connection.
    const auto cookie = xcb_change_keyboard_control_checked(connection_, XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, values);
    xcb_discard_reply(connection_, cookie.sequence);
}

}  // namespace tarnwick
