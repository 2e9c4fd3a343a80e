/*
 * Catches touchpad swipes made with the visit's modifier key held and turns them into trigger
 * calls. The start function checks that the server knows swipe gestures, then hands its connection
 * to a tap object that grabs them on the root window and reads them on its own thread. There each
 * update or end becomes a DesktopVisitGesture, and DesktopVisitSwipe decides whether to call the
 * trigger, which therefore runs on the tap's thread. Letting go of the returned pointer stops the
 * thread and closes the connection, which also ends the grab.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "input/SyntheticEvent.hpp"
#include "input/watch/DesktopVisitMessage.hpp"
#include "input/watch/DesktopVisitSwipe.hpp"
#include "input/watch/DesktopVisitTap.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

constexpr uint16_t kAllMasterDevices = 1;
// Num Lock is taken to be Mod2, as Mod1 and Mod4 are taken for option and command below; this is
// the usual X layout and the server is not asked.
constexpr uint32_t kLock = XCB_MOD_MASK_LOCK, kNumLock = XCB_MOD_MASK_2;

// 16.16 fixed point: 98304 becomes 1.5.
double fixed(xcb_input_fp1616_t value) { return double(value) / 65536.0; }

// The X modifier bit of the visit's key.
uint32_t xModifier(uint64_t keyFlag) {
    if (keyFlag == ModifierFlag::control) return XCB_MOD_MASK_CONTROL;
    if (keyFlag == ModifierFlag::command) return XCB_MOD_MASK_4;
    // Any flag other than control and command ends here, option among them.
    return XCB_MOD_MASK_1;
}

// Caps Lock and Num Lock are left out, so a swipe has the same flags whether or not they are on.
uint64_t modelFlags(uint32_t x) {
    uint64_t flags = 0;
    if (x & XCB_MOD_MASK_SHIFT) flags |= ModifierFlag::shift;
    if (x & XCB_MOD_MASK_CONTROL) flags |= ModifierFlag::control;
    if (x & XCB_MOD_MASK_1) flags |= ModifierFlag::option;
    if (x & XCB_MOD_MASK_4) flags |= ModifierFlag::command;
    return flags;
}

int64_t nowMs() {
    // The steady clock keeps the time between swipes right when the wall clock is set.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class X11DesktopVisitTap {
public:
    X11DesktopVisitTap(xcb_connection_t* c, uint8_t opcode, WatchRect bounds, std::shared_ptr<DesktopVisitSnapshot> snapshot,
                       std::function<void(bool, bool)> trigger)
        : c_(c), opcode_(opcode), bounds_(bounds), snapshot_(std::move(snapshot)), trigger_(std::move(trigger)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Read once: the grab stays with this key for the tap's life, so another key needs a new
        // tap.
        const uint32_t key = xModifier(snapshot_->read().keyFlag);
        // A passive grab matches the exact modifier state, so each mix with the locks is listed.
        // Control with Num Lock on is 4 | 16 = 20, which a grab for 4 alone would miss.
        const uint32_t modifiers[] = {key, key | kLock, key | kNumLock, key | kLock | kNumLock};
        // Swipe begin, update and end are event types 30, 31 and 32: bits across two mask words.
        const uint32_t mask[2] = {(1u << 30) | (1u << 31), 1u};
        std::free(xcb_input_xi_passive_grab_device_reply(
            c_,
            xcb_input_xi_passive_grab_device(c_, XCB_CURRENT_TIME, root_, XCB_NONE, 0, kAllMasterDevices, 4, 2,
                                             XCB_INPUT_GRAB_TYPE_GESTURE_SWIPE_BEGIN, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                             XCB_INPUT_GRAB_MODE_22_ASYNC, 0, mask, modifiers),
            nullptr));
        xcb_flush(c_);
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started in the body, once all members are initialized; swipe_ and pendingStart_ are
        // declared after thread_, so starting it in the initializer list would let run() use them
        // too early.
        thread_ = std::thread([this] { run(); });
    }
    ~X11DesktopVisitTap() {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
        // The thread uses both the eventfd and the connection, so it has to end before either is
        // closed.
        thread_.join();
        ::close(stopFd_);
        xcb_disconnect(c_);
    }

private:
    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            // Handles what xcb has already queued before sleeping, since poll sees only the
            // socket.
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(c_)) return;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
        }
    }

    void handle(xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return;
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        // Extensions share this one response type and number their events independently, so the
        // opcode is compared before the event type.
        if (ge->extension != opcode_) return;
        if (ge->event_type != XCB_INPUT_GESTURE_SWIPE_BEGIN && ge->event_type != XCB_INPUT_GESTURE_SWIPE_UPDATE &&
            ge->event_type != XCB_INPUT_GESTURE_SWIPE_END)
            return;
        // Begin, update and end have the same layout, so one struct reads all three.
        auto* swipe = reinterpret_cast<xcb_input_gesture_swipe_begin_event_t*>(event);
        // The begin carries no movement: the first update opens the gesture.
        if (ge->event_type == XCB_INPUT_GESTURE_SWIPE_BEGIN) {
            pendingStart_ = true;
            return;
        }
        DesktopVisitGesture g;
        const double dx = fixed(swipe->delta_x), dy = fixed(swipe->delta_y);
        // The larger movement picks the axis and a tie goes to the vertical: (3, -1) gives motion
        // 1 with amount 3, (2, 2) gives motion 2 with amount 2. When neither passes 0.01, motion
        // and amount keep their defaults.
        if (std::fabs(dx) > 0.01 && std::fabs(dx) > std::fabs(dy)) {
            g.motion = 1;
            g.amount = dx;
        } else if (std::fabs(dy) > 0.01) {
            g.motion = 2;
            g.amount = dy;
        }
        // A begin, two updates and an end come out as phases 1, 2 and 4, with 8 in place of 4 when
        // the swipe was cancelled.
        if (ge->event_type == XCB_INPUT_GESTURE_SWIPE_END)
            g.phase = (swipe->flags & XCB_INPUT_GESTURE_SWIPE_EVENT_FLAGS_GESTURE_SWIPE_CANCELLED) ? 8 : 4;
        else
            g.phase = std::exchange(pendingStart_, false) ? 1 : 2;
        g.flags = modelFlags(swipe->mods.effective);
        g.x = fixed(swipe->root_x);
        g.y = fixed(swipe->root_y);
        // The snapshot is read anew for each event, so a change to it counts from the next event
        // on.
        const auto decision = swipe_.decide(g, nowMs(), snapshot_->read(), 0, [this](double x, double y) {
            return bounds_.contains(x, y);
        });
        // The test asks whether there is a direction, not which: a forward that holds false still
        // calls the trigger.
        if (decision.forward && trigger_) trigger_(*decision.forward, decision.visiting);
    }

    xcb_connection_t* c_;
    const uint8_t opcode_;
    const WatchRect bounds_;
    const std::shared_ptr<DesktopVisitSnapshot> snapshot_;
    const std::function<void(bool, bool)> trigger_;
    xcb_window_t root_ = 0;
    int stopFd_ = -1;
    std::thread thread_;
    // The tap thread's own.
    DesktopVisitSwipe swipe_;
    // Set by a begin and cleared by the first update, which is how that update gets phase 1.
    bool pendingStart_ = false;
};

}  // namespace

// Returns null without a connection, a snapshot or gesture support. The void pointer still runs
// the tap's destructor, which joins the thread, so the last reference must not be dropped inside
// the trigger.
std::shared_ptr<void> startX11DesktopVisitTap(WatchRect streamBounds, std::shared_ptr<DesktopVisitSnapshot> snapshot,
                                              std::function<void(bool forward, bool visiting)> trigger,
                                              std::string displayName) {
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    const auto* extension = xcb_get_extension_data(c, &xcb_input_id);
    // Swipe events came with XInput 2.4. The query also tells the server which version this client
    // speaks, so it has to precede the grab.
    auto* version = extension && extension->present
                        ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 4), nullptr)
                        : nullptr;
    // 2.3 fails; 2.4 and any higher major version pass.
    const bool gestures = version && (version->major_version > 2 ||
                                      (version->major_version == 2 && version->minor_version >= 4));
    std::free(version);
    if (!gestures || !snapshot) {
        Log("input").info("[visit] no swipe gestures on this X server: swipes stay with this computer");
        xcb_disconnect(c);
        return nullptr;
    }
    // From here the tap owns the connection and disconnects it.
    return std::make_shared<X11DesktopVisitTap>(c, extension->major_opcode, streamBounds, std::move(snapshot),
                                                std::move(trigger));
}

}  // namespace tarnwick
