/*
 * Keeps a thread asleep in poll on the X connection's socket and an eventfd, running the handler
 * between sleeps, until stop sets the flag and writes the eventfd to end a sleep that may have no
 * timeout.
 */
#include "platform/x11/X11EventThread.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cerrno>

#include "platform/x11/X11Server.hpp"

namespace tarnwick::x11 {

bool EventThread::start(std::shared_ptr<Server> server, const std::string& name, std::function<void()> onReadable,
                        int idleMs) {
    return startWithWaits(std::move(server), name, [onReadable = std::move(onReadable), idleMs] {
        onReadable();
        return idleMs;
    });
}

bool EventThread::startWithWaits(std::shared_ptr<Server> server, const std::string& name,
                                 std::function<int()> onReadable) {
    stop();
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return false;
    stopping_ = false;
    // The captured shared_ptr keeps the server object alive while the thread runs. Linux refuses
    // thread names over 15 characters.
    thread_ = std::thread([this, server = std::move(server), name = name.substr(0, 15),
                           onReadable = std::move(onReadable)] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        xcb_connection_t* c = server->connection();
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
        // Events xcb has already queued no longer make the socket readable, so the handler runs
        // before the first poll.
        int waitMs = onReadable();
        while (!stopping_) {
            const int ready = ::poll(fds, 2, waitMs < 0 ? -1 : waitMs);
            if (ready < 0 && errno != EINTR) break;
            if (stopping_ || xcb_connection_has_error(c)) break;
            waitMs = onReadable();
        }
    });
    return true;
}

void EventThread::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    // The thread polls wake_, so the descriptor is closed only after the join.
    thread_.join();
    ::close(wake_);
    wake_ = -1;
}

}  // namespace tarnwick::x11
