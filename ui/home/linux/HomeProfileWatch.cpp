/*
 * Watches the X root window on a connection of its own and reports changes to properties whose
 * names begin with _ICC_PROFILE. A thread in run waits for events and hands the callback to post
 * instead of calling it itself. The returned pointer owns the connection, pipe and thread, and
 * dropping the last reference ends the watch.
 */
#include "ui/home/HomeProfileWatch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace tarnwick {
namespace {

struct Watch {
    xcb_connection_t* connection = nullptr;
    int stop[2] = {-1, -1};
    std::thread thread;

    // The order matters: the byte wakes poll, the join waits until run has finished with the
    // connection, and only then are the connection and pipe closed. A half-built watch skips the
    // steps it never reached. The last reference must not be dropped on the watching thread, which
    // cannot join itself.
    ~Watch() {
        if (stop[1] >= 0) {
            const char byte = 1;
            (void)!::write(stop[1], &byte, 1);
        }
        if (thread.joinable()) thread.join();
        if (connection) xcb_disconnect(connection);
        for (int fd : stop)
            if (fd >= 0) ::close(fd);
    }
};

// Searching from position 0 makes this a prefix test, so _ICC_PROFILE_1 matches too.
bool isProfileProperty(const std::string& name) { return name.rfind("_ICC_PROFILE", 0) == 0; }

void run(xcb_connection_t* c, int stopFd, const std::function<void()>& changed,
         const std::function<void(std::function<void()>)>& post) {
    std::map<xcb_atom_t, bool> known;  // atom → names a profile property
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopFd, POLLIN, 0}};
    while (!xcb_connection_has_error(c)) {
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        bool tell = false;
        // The queue is emptied before telling, so a burst of changes gives one post. This also
        // picks up events read while waiting for an atom's name, which poll would not report
        // again.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit marks events sent by another client and is masked off.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const xcb_atom_t atom = reinterpret_cast<xcb_property_notify_event_t*>(event)->atom;
                auto it = known.find(atom);
                if (it == known.end()) {
                    bool profile = false;
                    if (auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr)) {
                        profile = isProfileProperty(
                            std::string(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply))));
                        std::free(reply);
                    }
                    it = known.emplace(atom, profile).first;
                }
                tell = tell || it->second;
            }
            std::free(event);
        }
        if (tell) post(changed);
    }
}

}  // namespace

std::shared_ptr<void> watchColourProfileProperties(std::function<void()> changed,
                                                   std::function<void(std::function<void()>)> post) {
    auto watch = std::make_shared<Watch>();
    int screenNumber = 0;
    watch->connection = xcb_connect(nullptr, &screenNumber);
    // XCB wants a connection released even when connecting failed; the destructor does that on
    // this early return.
    if (!watch->connection || xcb_connection_has_error(watch->connection)) return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(watch->connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return nullptr;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watch->connection, screens.data->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(watch->connection);
    if (::pipe2(watch->stop, O_CLOEXEC) != 0) return nullptr;
    // Started last, because the thread uses the connection and the pipe's read end from its first
    // step.
    watch->thread = std::thread(run, watch->connection, watch->stop[0], std::move(changed), std::move(post));
    return watch;
}

}  // namespace tarnwick
