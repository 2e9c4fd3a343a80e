#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "input/InputKeyTable.hpp"
#include "input/watch/WatchInputTap.hpp"
#include "input/watch/WatchWire.hpp"
#include "platform/x11/X11RawInput.hpp"

namespace tarnwick {

namespace {

using E = WatchTapEvent;
using Kind = WatchInputPolicy::RouteResult::Kind;

constexpr int kHealthMilliseconds = 500;
// One wheel click, in points, on each axis.
constexpr int64_t kWheelPoints = 10;
constexpr uint16_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
// What the tap hears of the pointer while it lets it go (over the card).
constexpr uint64_t kRawPointerEvents = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                                       XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                       XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
// XInput 2.1 and later deliver raw events whoever grabs (the card's own
// button press among them).
constexpr uint16_t kRawMinor = 2;
constexpr uint16_t kHeldButtons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;

// The generic flag and own bit each modifier key sets while it is down.
struct ModifierFlag {
    uint16_t keyCode;
    uint64_t bits;
};
constexpr ModifierFlag kModifierFlags[] = {
    {54, 0x100000 | 0x10}, {55, 0x100000 | 0x08}, {56, 0x20000 | 0x02}, {60, 0x20000 | 0x04},
    {58, 0x80000 | 0x20},  {61, 0x80000 | 0x40},  {59, 0x40000 | 0x0001}, {62, 0x40000 | 0x2000},
};

std::optional<uint64_t> modifierBits(uint16_t keyCode) {
    for (const auto& m : kModifierFlags)
        if (m.keyCode == keyCode) return m.bits;
    return std::nullopt;
}

class X11WatchInputTap final : public WatchInputTap, public std::enable_shared_from_this<X11WatchInputTap> {
public:
    X11WatchInputTap(std::shared_ptr<WatchInputPolicy> policy, bool requiresWatchSwitch, std::string displayName)
        : policy_(std::move(policy)), requiresWatchSwitch_(requiresWatchSwitch), displayName_(std::move(displayName)) {}

    ~X11WatchInputTap() override {
        halt();
        std::lock_guard lock(lock_);
        disconnect();
    }

    bool start() override {
        stop();
        {
            std::lock_guard lock(lock_);
            if (stopAfterSuppression_) {
                {
                    std::lock_guard state(policy_->lock());
                    policy_->isSuppressingReturnRelease_ = false;
                    policy_->physicalKeysDown_.clear();
                }
                stopAfterSuppression_ = false;
            }
        }
        halt();
        if (requiresWatchSwitch_ && !isWatchOnIMacEnabledNow()) return false;
        {
            std::lock_guard state(policy_->lock());
            policy_->isWatching_ = true;
            policy_->isSuppressingReturnRelease_ = false;
            policy_->physicalKeysDown_.clear();
        }
        std::lock_guard lock(lock_);
        if (!connect() || !grabAll()) {
            ungrab(true, true);
            std::lock_guard state(policy_->lock());
            policy_->isWatching_ = false;
            policy_->resetRouting();
            return false;
        }
        running_ = true;
        rawOpcode_ = x11::selectRawInput(connection_, root_, kRawPointerEvents, kRawMinor);
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() override {
        bool suppressing = false;
        {
            std::lock_guard state(policy_->lock());
            suppressing = policy_->isSuppressingReturnRelease_;
        }
        bool halt = false;
        {
            std::lock_guard lock(lock_);
            running_ = false;
            if (suppressing && thread_.joinable()) {
                stopAfterSuppression_ = true;
                // The pointer goes back at once; the keyboard once the chord is up.
                ungrab(false, true);
            } else {
                stopAfterSuppression_ = false;
                halt = thread_.joinable();
            }
        }
        {
            std::lock_guard state(policy_->lock());
            policy_->isWatching_ = false;
            policy_->resetRouting();
        }
        if (halt) this->halt();
    }

    bool canStart() override {
        std::lock_guard lock(lock_);
        if (thread_.joinable()) return true;
        if (!connect()) return false;
        const bool had = grabAll();
        ungrab(true, true);
        return had;
    }

private:
    // Ends the thread (not from the thread itself) and lets go of every grab.
    void halt() {
        std::thread thread;
        {
            std::lock_guard lock(lock_);
            if (!thread_.joinable()) return;
            if (thread_.get_id() == std::this_thread::get_id()) return;
            const uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
            thread = std::move(thread_);
        }
        thread.join();
        std::lock_guard lock(lock_);
        ungrab(true, true);
        if (rawOpcode_ && connection_ && !xcb_connection_has_error(connection_)) {
            x11::selectRawInput(connection_, root_, 0, kRawMinor);
            rawOpcode_.reset();
        }
        if (stopFd_ >= 0) ::close(stopFd_);
        stopFd_ = -1;
        stopAfterSuppression_ = false;
    }

    bool connect() {
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        disconnect();
        connection_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        readKeyboardMapping();
        return true;
    }

    void disconnect() {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    void readKeyboardMapping() {
        keyCodes_.clear();
        const auto* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        if (!reply) return;
        const auto* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        for (int i = 0; i < count && per > 0; ++i)
            if (auto code = keyCodeForKeysym(syms[i * per]))
                keyCodes_[static_cast<xcb_keycode_t>(setup->min_keycode + i)] = *code;
        std::free(reply);
    }

    // Both active grabs on the root window; the caller holds lock_.
    bool grabAll() { return grabKeyboard() && grabPointer(); }

    bool grabPointer() {
        auto* pointer = xcb_grab_pointer_reply(
            connection_,
            xcb_grab_pointer(connection_, 0, root_, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool ok = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(pointer);
        if (ok) {
            pointerGrabbed_ = true;
            readPointer();
        }
        return ok;
    }

    // Asking again while the grab is ours succeeds; another client's grab refuses it.
    bool grabKeyboard() {
        auto* keyboard = xcb_grab_keyboard_reply(
            connection_,
            xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool ok = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(keyboard);
        if (ok) keyboardGrabbed_ = true;
        return ok;
    }

    void ungrab(bool keyboard, bool pointer) {
        if (!connection_ || xcb_connection_has_error(connection_)) return;
        if (keyboard && keyboardGrabbed_) xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        if (pointer && pointerGrabbed_) xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
        if (keyboard) keyboardGrabbed_ = false;
        if (pointer) pointerGrabbed_ = false;
        xcb_flush(connection_);
    }

    void readPointer() {
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        if (reply) {
            lastX_ = reply->root_x;
            lastY_ = reply->root_y;
        }
        std::free(reply);
    }

    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) {
                if (onTapLost) onTapLost();
                return;
            }
            if (finishDeferredStop()) return;
            const int ready = ::poll(fds, 2, kHealthMilliseconds);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            if (ready == 0 && !healthy()) {
                {
                    std::lock_guard lock(lock_);
                    running_ = false;
                    ungrab(true, true);
                }
                {
                    std::lock_guard state(policy_->lock());
                    policy_->isWatching_ = false;
                    policy_->resetRouting();
                }
                if (onPermissionLost) onPermissionLost();
                return;
            }
        }
    }

    // The health check: the keyboard grab still ours while routing.
    bool healthy() {
        std::lock_guard lock(lock_);
        if (!running_ || !keyboardGrabbed_) return true;
        return grabKeyboard();
    }

    // A stop that waited for the chord's tail: done once the policy stops swallowing.
    bool finishDeferredStop() {
        bool suppressing = false, watching = false;
        {
            std::lock_guard state(policy_->lock());
            suppressing = policy_->isSuppressingReturnRelease_;
            watching = policy_->isWatching_;
        }
        std::lock_guard lock(lock_);
        if (!watching && pointerGrabbed_) ungrab(false, true);
        if (suppressing) return false;
        if (!watching && keyboardGrabbed_) ungrab(true, false);
        if (!stopAfterSuppression_) return false;
        stopAfterSuppression_ = false;
        return true;
    }

    void handle(xcb_generic_event_t* event) {
        E e;
        switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                const bool down = (event->response_type & 0x7f) == XCB_KEY_PRESS;
                const auto code = keyCodes_.find(key->detail);
                if (code == keyCodes_.end()) return;
                e.keyCode = code->second;
                if (auto bits = modifierBits(e.keyCode)) {
                    if (down) modifiersDown_.insert(e.keyCode);
                    else modifiersDown_.erase(e.keyCode);
                    e.type = E::flagsChanged;
                } else if (e.keyCode == 57) {
                    if (down) capsLock_ = !capsLock_;
                    else return;
                    e.type = E::flagsChanged;
                } else {
                    e.type = down ? E::keyDown : E::keyUp;
                    e.autorepeat = down && !keysDown_.insert(key->detail).second;
                    if (!down) keysDown_.erase(key->detail);
                }
                e.flags = flags();
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
                e.x = button->root_x;
                e.y = button->root_y;
                e.flags = flags();
                if (!buttonEvent(button->detail, (event->response_type & 0x7f) == XCB_BUTTON_PRESS, e)) return;
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                e.x = motion->root_x;
                e.y = motion->root_y;
                e.dx = motion->root_x - lastX_;
                e.dy = motion->root_y - lastY_;
                lastX_ = motion->root_x;
                lastY_ = motion->root_y;
                e.flags = flags();
                if (motion->state & XCB_BUTTON_MASK_1) e.type = E::leftMouseDragged;
                else if (motion->state & XCB_BUTTON_MASK_3) e.type = E::rightMouseDragged;
                else if (motion->state & XCB_BUTTON_MASK_2) e.type = E::otherMouseDragged;
                else e.type = E::mouseMoved;
                break;
            }
            case XCB_GE_GENERIC:
                if (!rawPointerEvent(reinterpret_cast<xcb_ge_generic_event_t*>(event), e)) return;
                break;
            default: return;
        }
        // A move that goes nowhere (a second report of the place the pointer
        // was already reported at) tells the receiver nothing.
        if (e.type == E::mouseMoved && e.dx == 0 && e.dy == 0) return;
        route(e);
        if (e.type == E::leftMouseUp || e.type == E::rightMouseUp || e.type == E::otherMouseUp) settleAfterDrag();
    }

    void route(const E& e) {
        const auto result = policy_->route(e);
        if ((result.kind == Kind::remote || result.kind == Kind::remoteMove) && result.event && onSendInputEvent)
            onSendInputEvent(*result.event);
        if (e.type != E::keyDown && e.type != E::keyUp && e.type != E::flagsChanged) followZone(e);
    }

    // A press in the card dragged out stays here until it is let go; once it
    // is, the place the pointer rests at decides whose it is, without waiting
    // for a move (a click made before the next move would otherwise still go
    // to the window here, and the moves may already have been read).
    void settleAfterDrag() {
        if (policy_->holdsAPress() || policy_->zone() != WatchInputPolicy::Zone::local) return;
        E rest;
        rest.type = E::mouseMoved;
        rest.x = lastX_;
        rest.y = lastY_;
        rest.flags = flags();
        route(rest);
    }

    // A pointer event heard through XInput 2 while the pointer is let go: its
    // place from the pointer query. False for anything else, and while the
    // grab brings the core events.
    bool rawPointerEvent(xcb_ge_generic_event_t* event, E& e) {
        {
            std::lock_guard lock(lock_);
            if (!rawOpcode_ || event->extension != *rawOpcode_ || pointerGrabbed_) return false;
        }
        const auto type = event->event_type;
        if (type != XCB_INPUT_RAW_MOTION && type != XCB_INPUT_RAW_BUTTON_PRESS && type != XCB_INPUT_RAW_BUTTON_RELEASE)
            return false;
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        if (!reply) return false;
        // A button pressed while the pointer is let go went to the window under
        // it, here, and so does the drag it begins: both count where the pointer
        // was let go (the query may already see it further on).
        const bool here = type != XCB_INPUT_RAW_MOTION || (reply->mask & kHeldButtons) != 0;
        e.x = here ? letGoX_ : reply->root_x;
        e.y = here ? letGoY_ : reply->root_y;
        e.dx = reply->root_x - lastX_;
        e.dy = reply->root_y - lastY_;
        lastX_ = reply->root_x;
        lastY_ = reply->root_y;
        const uint16_t held = reply->mask;
        std::free(reply);
        e.flags = flags();
        if (type == XCB_INPUT_RAW_MOTION) {
            if (held & XCB_BUTTON_MASK_1) e.type = E::leftMouseDragged;
            else if (held & XCB_BUTTON_MASK_3) e.type = E::rightMouseDragged;
            else if (held & XCB_BUTTON_MASK_2) e.type = E::otherMouseDragged;
            else e.type = E::mouseMoved;
            return true;
        }
        const uint32_t button = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail;
        return buttonEvent(uint8_t(button), type == XCB_INPUT_RAW_BUTTON_PRESS, e);
    }

    // Over the card the pointer is let go so that the card takes it (the
    // keyboard stays held); back in the receiver's zone it is held again.
    void followZone(const E& e) {
        bool watching = false;
        WatchInputPolicy::Zone zone = WatchInputPolicy::Zone::remote;
        {
            std::lock_guard state(policy_->lock());
            watching = policy_->isWatching_;
            zone = policy_->zone();
        }
        std::lock_guard lock(lock_);
        if (!running_ || !watching) return;
        if (zone == WatchInputPolicy::Zone::local && pointerGrabbed_) {
            ungrab(false, true);
            letGoX_ = e.x;
            letGoY_ = e.y;
        }
        else if (zone == WatchInputPolicy::Zone::remote && !pointerGrabbed_) grabPointer();
    }

    // A button's press or release in the receiver's numbering; the wheel's
    // clicks scroll on their press. False for a wheel click's release.
    static bool buttonEvent(uint8_t detail, bool down, E& e) {
        switch (detail) {
            case 1: e.type = down ? E::leftMouseDown : E::leftMouseUp; return true;
            case 3: e.type = down ? E::rightMouseDown : E::rightMouseUp; return true;
            case 4: case 5: case 6: case 7:
                if (!down) return false;
                e.type = E::scrollWheel;
                if (detail <= 5) e.scrollY = detail == 4 ? kWheelPoints : -kWheelPoints;
                else e.scrollX = detail == 6 ? kWheelPoints : -kWheelPoints;
                return true;
            default:
                e.type = down ? E::otherMouseDown : E::otherMouseUp;
                e.button = detail == 2 ? 2 : detail - 5u;
                return true;
        }
    }

    uint64_t flags() const {
        uint64_t flags = capsLock_ ? 0x10000 : 0;
        for (uint16_t code : modifiersDown_) flags |= modifierBits(code).value_or(0);
        return flags;
    }

    const std::shared_ptr<WatchInputPolicy> policy_;
    const bool requiresWatchSwitch_;
    const std::string displayName_;

    std::mutex lock_;  // the fields below; never held while a hook runs
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    bool keyboardGrabbed_ = false, pointerGrabbed_ = false;
    std::optional<uint8_t> rawOpcode_;  // XInput 2's events, selected while the tap runs
    bool running_ = false;
    bool stopAfterSuppression_ = false;
    int stopFd_ = -1;
    std::thread thread_;

    // The tap thread's own (set before it starts).
    std::map<xcb_keycode_t, uint16_t> keyCodes_;
    std::set<xcb_keycode_t> keysDown_;
    std::set<uint16_t> modifiersDown_;
    bool capsLock_ = false;
    int lastX_ = 0, lastY_ = 0;
    double letGoX_ = 0, letGoY_ = 0;  // where the pointer was let go over the card
};

}  // namespace

std::shared_ptr<WatchInputTap> makeX11WatchInputTap(std::shared_ptr<WatchInputPolicy> policy, bool requiresWatchSwitch,
                                                    std::string displayName) {
    return std::make_shared<X11WatchInputTap>(std::move(policy), requiresWatchSwitch, std::move(displayName));
}

}  // namespace tarnwick
