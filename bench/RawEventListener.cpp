#include "bench/RawEventListener.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Clock.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

RawEventListener::RawEventListener(const std::string& display, uint64_t mask, uint16_t minor)
    : server_(x11::Server::connect(display)) {
    if (server_) ok_ = x11::selectRawInput(*server_, mask, minor).has_value();
    if (ok_) thread_ = std::thread([this] { run(); });
}

RawEventListener::~RawEventListener() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<double> RawEventListener::firstAfter(double sinceMs) {
    std::lock_guard guard(lock_);
    const auto first = std::lower_bound(seen_.begin(), seen_.end(), sinceMs);
    if (first == seen_.end()) return std::nullopt;
    return *first;
}

void RawEventListener::run() {
    xcb_connection_t* c = server_->connection();
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!stopping_) {
        ::poll(&fd, 1, 20);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const double at = double(uptimeNanoseconds()) / 1e6;
            std::free(event);
            std::lock_guard guard(lock_);
            seen_.push_back(at);
        }
    }
}

}  // namespace tarnwick
