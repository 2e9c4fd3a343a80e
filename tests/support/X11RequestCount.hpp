#pragma once
// How many requests a piece of work sent on an X connection: the sequence
// numbers of two markers around it, each a request of its own.
#include <xcb/xcb.h>

#include <functional>

namespace tarnwick::testing {

inline unsigned requestsSentBy(xcb_connection_t* connection, const std::function<void()>& work) {
    const unsigned before = xcb_get_input_focus(connection).sequence;
    xcb_discard_reply(connection, before);
    work();
    const unsigned after = xcb_get_input_focus(connection).sequence;
    xcb_discard_reply(connection, after);
    return after - before - 1;
}

}  // namespace tarnwick::testing
