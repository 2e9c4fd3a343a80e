/*
 * Tells a callback when the X root window's active window or current desktop property changes, and
 * can also read the active window once. The watch owns a connection and a thread that sleeps in
 * poll on the X socket and an eventfd; the callback runs on that thread. Its destructor wakes the
 * thread through the eventfd and joins it before closing anything. The one-time read opens a
 * connection of its own and closes it before returning.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "input/watch/ActiveWindowWatch.hpp"

namespace tarnwick {

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    // The 0 lets the server create a name nobody has used yet, so the atom still matches if a
    // window manager starts later. A failed request gives XCB_ATOM_NONE.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

class X11ActiveWindowWatch final : public ActiveWindowWatch {
public:
    X11ActiveWindowWatch(xcb_connection_t* connection, std::function<void()> changed)
        : connection_(connection), changed_(std::move(changed)) {
        active_ = atomNamed(connection_, "_NET_ACTIVE_WINDOW");
        desktop_ = atomNamed(connection_, "_NET_CURRENT_DESKTOP");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Another client may already listen on the root: the event mask is per client.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        // Sends the mask request now: the thread only polls for events, which does not flush what
        // xcb has buffered.
        xcb_flush(connection_);
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started last, since run() reads the atoms and stopFd_ without a lock.
        thread_ = std::thread([this] { run(); });
    }

    // Must not run from inside the callback: the thread would then be joining itself.
    ~X11ActiveWindowWatch() override {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
        thread_.join();
        ::close(stopFd_);
        xcb_disconnect(connection_);
    }

private:
    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            // Empties xcb's own queue before sleeping. Events already read from the socket no
            // longer make it readable, so poll would not wake for them.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                // The mask drops the top bit, which marks events sent by another client.
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (property->atom == active_ || property->atom == desktop_) changed_();
                }
                std::free(event);
            }
            // On a lost connection the thread just ends: no more changes are reported, and the
            // destructor can still join it.
            if (xcb_connection_has_error(connection_)) return;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
        }
    }

    xcb_connection_t* connection_;
    std::function<void()> changed_;
    xcb_atom_t active_ = 0, desktop_ = 0;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace

std::optional<uint32_t> x11ActiveWindow(const std::string& displayName) {
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    std::optional<uint32_t> window;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atomNamed(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        // A property that is not set comes back with format 0 and no data, so both are checked
        // before the value is read.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            const uint32_t value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
            // Zero stands for no active window and is returned as none.
            if (value != 0) window = value;
        }
        std::free(reply);
    }
    xcb_disconnect(c);
    return window;
}

std::unique_ptr<ActiveWindowWatch> watchActiveWindowX11(std::function<void()> changed, std::string displayName) {
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even on failure, and it has to be released as well.
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11ActiveWindowWatch>(connection, std::move(changed));
}

}  // namespace tarnwick
