#include "input/x11/X11OwnMotions.hpp"

#include <xcb/xcb.h>

#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

void X11OwnMotions::begin(x11::Server& server) {
    xtest_ = x11::xtestDevices(server);
    taken_ = count_ ? count_->posted() : 0;
    ownPlace_.reset();
}

bool X11OwnMotions::takeMotion(uint16_t source) {
    if (!fromXTest(source) || !count_ || taken_ >= count_->posted()) return false;
    ++taken_;
    return true;
}

std::optional<X11OwnMotions::Place> X11OwnMotions::warpAfterQuiet(x11::Server& server,
                                                                  const std::function<bool()>& eventsCame) {
    if (!ownPlace_ || looked_ >= looks) return std::nullopt;
    // The answer comes after every event the server sent before it: with
    // none, a pointer elsewhere was moved without a raw event.
    const auto pointer = pointerOf(server);
    if (eventsCame() || !pointer) return std::nullopt;
    if (pointer == ownPlace_) {
        ++looked_;
        return std::nullopt;
    }
    ownPlace_.reset();
    return pointer;
}

std::optional<X11OwnMotions::Place> X11OwnMotions::pointerOf(x11::Server& server) {
    xcb_connection_t* c = server.connection();
    x11::Reply<xcb_query_pointer_reply_t> pointer{xcb_query_pointer_reply(c, xcb_query_pointer(c, server.root()), nullptr)};
    if (!pointer) return std::nullopt;
    return Place(pointer->root_x, pointer->root_y);
}

}  // namespace tarnwick
