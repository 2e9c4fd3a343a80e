// The move tap's X11 backend: XInput2 raw motion (and raw button events when
// asked) of every master device, on a connection and thread of its own. The
// events of the server's XTest devices are the ones this app injects.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "input/CursorMoveTap.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

class X11CursorMoveTapBackend final : public CursorMoveTapBackend {
public:
    explicit X11CursorMoveTapBackend(std::string displayName) : displayName_(std::move(displayName)) {}
    ~X11CursorMoveTapBackend() override { stop(); }

    bool start(bool withButtons, std::function<void(const CursorMoveEvent&)> onEvent) override {
        stop();
        std::lock_guard lock(mutex_);
        server_ = x11::Server::connect(displayName_);
        if (!server_ || !select(withButtons)) {
            server_.reset();
            return false;
        }
        xtest_.clear();
        findXTestDevices();
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            server_.reset();
            return false;
        }
        stopping_ = false;
        thread_ = std::thread([this, onEvent = std::move(onEvent)] {
            ::pthread_setname_np(::pthread_self(), "Tarnwick cursor");  // "Tarnwick cursor moves", cut to 15
            watch(onEvent);
        });
        return true;
    }

    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) return;
            stopping_ = true;
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
            thread = std::move(thread_);
        }
        thread.join();
        std::lock_guard lock(mutex_);
        ::close(wake_);
        wake_ = -1;
        server_.reset();
    }

private:
    bool select(bool withButtons) {
        uint32_t mask = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        if (withButtons) mask |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
        const auto opcode = x11::selectRawInput(*server_, mask);
        if (!opcode) return false;
        xiOpcode_ = *opcode;
        return true;
    }

    // The slave devices whose name says XTest: their events are injected.
    void findXTestDevices() { xtest_ = x11::xtestDevices(*server_); }

    void watch(const std::function<void(const CursorMoveEvent&)>& onEvent) {
        xcb_connection_t* c = server_->connection();
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (!stopping_) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno != EINTR) break;
            if (stopping_ || xcb_connection_has_error(c)) break;
            // One event per batch: the last one read, with the pointer after it.
            std::optional<CursorMoveEvent> event;
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(raw);
                if ((raw->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == xiOpcode_) {
                    auto* input = reinterpret_cast<xcb_input_raw_button_press_event_t*>(raw);
                    CursorMoveEvent seen;
                    // The batch counts as motion when any of its events moved.
                    seen.motion = generic->event_type == XCB_INPUT_RAW_MOTION || (event && event->motion);
                    seen.injected = xtest_.count(input->sourceid) > 0;
                    event = seen;
                }
                std::free(raw);
            }
            if (!event) continue;
            x11::Reply<xcb_query_pointer_reply_t> pointer{
                xcb_query_pointer_reply(c, xcb_query_pointer(c, server_->root()), nullptr)};
            if (pointer) {
                event->x = pointer->root_x;
                event->y = pointer->root_y;
            }
            onEvent(*event);
        }
    }

    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    std::thread thread_;                   // guarded by mutex_
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    uint8_t xiOpcode_ = 0;
    std::set<uint16_t> xtest_;  // written before the watch starts
};

}  // namespace

std::shared_ptr<CursorMoveTapBackend> makeX11CursorMoveTapBackend(std::string displayName) {
    return std::make_shared<X11CursorMoveTapBackend>(std::move(displayName));
}

}  // namespace tarnwick
