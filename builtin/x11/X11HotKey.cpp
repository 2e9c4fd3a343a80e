/*
 * Turns a Control+Mod1+Mod4 chord plus one key into a callback on a dispatch queue. The
 * constructor connects, finds the keycode and starts a thread; if one of these fails, grabbing and
 * releasing do nothing. The caller's thread sends the grab requests, while the reading thread
 * waits on the X connection, filters key events and hands the stored handler to the queue. The two
 * threads share that handler under a mutex, and an eventfd ends the reading thread before the
 * connection closes.
 */
#include "builtin/x11/X11HotKey.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class HotKeyGrab {
public:
    HotKeyGrab(std::shared_ptr<DispatchQueue> queue, const std::string& displayName, uint32_t keysym)
        : queue_(std::move(queue)) {
        connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        keycode_ = keycodeOf(keysym);
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // A joinable thread is the mark of a working hot key: grab, release and the destructor all
        // test it.
        if (keycode_ != 0 && stopFd_ >= 0) thread_ = std::thread([this] { run(); });
    }

    ~HotKeyGrab() {
        // The thread uses both the eventfd and the connection, so it is woken from its endless
        // poll and joined before either is closed.
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
            thread_.join();
        }
        if (stopFd_ >= 0) ::close(stopFd_);
        xcb_disconnect(connection_);
    }

    void grab(std::function<void()> pressed) {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            // The handler is stored before the server learns of the grab, so the first press
            // already finds it.
            pressed_ = std::move(pressed);
        }
        // A passive grab matches the modifier state exactly, so a lock that is on needs a grab of
        // its own: 0x4C for the bare chord, 0x4E with Lock, 0x5C with Mod2 and 0x5E with both.
        for (uint16_t extra : {uint16_t{0}, uint16_t{XCB_MOD_MASK_LOCK}, kNumLock, uint16_t{XCB_MOD_MASK_LOCK | kNumLock}})
            xcb_grab_key(connection_, 1, root_, kChord | extra, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_flush(connection_);
    }

    void release() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            pressed_ = nullptr;
        }
        for (uint16_t extra : {uint16_t{0}, uint16_t{XCB_MOD_MASK_LOCK}, kNumLock, uint16_t{XCB_MOD_MASK_LOCK | kNumLock}})
            xcb_ungrab_key(connection_, keycode_, root_, kChord | extra);
        xcb_flush(connection_);
    }

private:
    // Gives the first keycode that has the keysym in some column of the server's table, or 0,
    // which no real key has. With min_keycode 8 and 7 keysyms per keycode, a match at index 337
    // means i = 48 and j = 1, so keycode 56.
    xcb_keycode_t keycodeOf(uint32_t keysym) {
        const auto* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        if (!reply) return 0;
        const auto* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int i = 0; i < count && found == 0; ++i)
            for (int j = 0; j < per; ++j)
                if (syms[i * per + j] == keysym) {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
                    break;
                }
        std::free(reply);
        return found;
    }

    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            // Events that xcb has already read into its own queue do not make the descriptor
            // readable, so the queue is emptied before poll.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                readKey(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) return;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
        }
    }

    // While the key is held the server repeats it as a release and a press
    // with one time: only the first press of a hold is the hot key.
    void readKey(const xcb_generic_event_t* event) {
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->detail != keycode_) return;
        if (type == XCB_KEY_RELEASE) {
            releasedAt_ = key->time;
            return;
        }
        // A release at time 5000 followed by a press at 5000 is a repeat and is dropped; a press
        // at 5200 is delivered.
        if (releasedAt_ && *releasedAt_ == key->time) return;
        deliver();
    }

    void deliver() {
        std::function<void()> pressed;
        {
            std::lock_guard lock(mutex_);
            pressed = pressed_;
        }
        if (pressed && queue_) queue_->async(pressed);
    }

    std::shared_ptr<DispatchQueue> queue_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_keycode_t keycode_ = 0;
    int stopFd_ = -1;
    std::optional<xcb_timestamp_t> releasedAt_;  // the thread's own
    std::mutex mutex_;
    std::function<void()> pressed_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace

IMacOnlyHotKey x11HotKey(std::shared_ptr<DispatchQueue> mainQueue, const std::string& displayName, uint32_t keysym) {
    // Both closures share the grab, so its thread and connection live until the last copy of
    // either closure is gone.
    auto grab = std::make_shared<HotKeyGrab>(std::move(mainQueue), displayName, keysym);
    IMacOnlyHotKey key;
    key.grab = [grab](std::function<void()> pressed) { grab->grab(std::move(pressed)); };
    key.release = [grab] { grab->release(); };
    return key;
}

}  // namespace tarnwick
