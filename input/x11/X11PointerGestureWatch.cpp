// The pointer and gesture watch on X11: XInput 2 raw motion and XInput 2.4
// swipe and pinch gestures of every master device, on a connection and thread
// of their own; the pointer warps with WarpPointer. A motion is injected when
// it is the relay's own XTest motion by the injection's count; another XTest
// client's, and another client's warp (seen after a short while without
// events, looked for only while the relay was the last to move the pointer),
// are not (X11OwnMotions).
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "input/PointerGestureWatch.hpp"
#include "input/x11/X11OwnMotions.hpp"
#include "platform/x11/X11EventThread.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

constexpr uint64_t bit(int event) { return uint64_t{1} << event; }

double fixed(xcb_input_fp1616_t value) { return double(value) / 65536.0; }

class X11PointerGestureWatch final : public PointerGestureWatch {
public:
    X11PointerGestureWatch(std::string displayName, std::shared_ptr<InjectedMotionCount> ownMotions)
        : displayName_(std::move(displayName)), own_(std::move(ownMotions)) {}
    ~X11PointerGestureWatch() override { stop(); }

    bool start(std::function<void(const PointerGestureEvent&)> onEvent) override {
        stop();
        std::lock_guard lock(mutex_);
        auto raw = x11::connectForRawInput(
            displayName_,
            // The server takes each gesture's begin, update and end only together.
            XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | bit(XCB_INPUT_GESTURE_SWIPE_BEGIN) |
                bit(XCB_INPUT_GESTURE_SWIPE_UPDATE) | bit(XCB_INPUT_GESTURE_SWIPE_END) |
                bit(XCB_INPUT_GESTURE_PINCH_BEGIN) | bit(XCB_INPUT_GESTURE_PINCH_UPDATE) |
                bit(XCB_INPUT_GESTURE_PINCH_END),
            4);
        if (!raw.server) return false;
        server_ = std::move(raw.server);
        xiOpcode_ = raw.opcode;
        own_.begin(*server_);
        const bool started = thread_.startWithWaits(
            server_, "Tarnwick trackpad home", [this, onEvent = std::move(onEvent)] { return readEvents(onEvent); });
        if (!started) server_.reset();
        return started;
    }

    void stop() override {
        thread_.stop();
        std::lock_guard lock(mutex_);
        server_.reset();
    }

    void warp(InputPoint to) override {
        std::lock_guard lock(mutex_);
        if (!server_) return;
        xcb_connection_t* c = server_->connection();
        xcb_warp_pointer(c, XCB_NONE, server_->root(), 0, 0, 0, 0, int16_t(std::lround(to.x)), int16_t(std::lround(to.y)));
        xcb_flush(c);
    }

    std::optional<InputPoint> pointer() override {
        std::lock_guard lock(mutex_);
        if (!server_) return std::nullopt;
        return point(X11OwnMotions::pointerOf(*server_));
    }

private:
    static std::optional<InputPoint> point(std::optional<X11OwnMotions::Place> place) {
        if (!place) return std::nullopt;
        return InputPoint{double(place->first), double(place->second)};
    }

    std::optional<PointerGestureEvent> translate(xcb_generic_event_t* raw) {
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(raw);
        if ((raw->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != xiOpcode_) return std::nullopt;
        PointerGestureEvent event;
        switch (generic->event_type) {
            case XCB_INPUT_RAW_MOTION: {
                event.kind = PointerGestureEvent::Kind::motion;
                event.injected = own_.takeMotion(reinterpret_cast<xcb_input_raw_motion_event_t*>(raw)->sourceid);
                return event;
            }
            case XCB_INPUT_GESTURE_SWIPE_BEGIN:
            case XCB_INPUT_GESTURE_PINCH_BEGIN:
            case XCB_INPUT_GESTURE_SWIPE_END:
            case XCB_INPUT_GESTURE_PINCH_END: {
                // Swipe and pinch events share their first fields.
                auto* g = reinterpret_cast<xcb_input_gesture_swipe_begin_event_t*>(raw);
                const bool begins = generic->event_type == XCB_INPUT_GESTURE_SWIPE_BEGIN ||
                                    generic->event_type == XCB_INPUT_GESTURE_PINCH_BEGIN;
                event.kind = begins ? PointerGestureEvent::Kind::gestureBegin : PointerGestureEvent::Kind::gestureEnd;
                event.location = {fixed(g->root_x), fixed(g->root_y)};
                event.fingers = begins ? int(g->detail) : 0;
                event.injected = own_.fromXTest(g->sourceid);
                event.vertical = generic->event_type == XCB_INPUT_GESTURE_SWIPE_BEGIN &&
                                 std::fabs(fixed(g->delta_y)) > std::fabs(fixed(g->delta_x));
                return event;
            }
            default:
                return std::nullopt;
        }
    }

    // Reports what came; the answer: how long the next wait may last (X11OwnMotions).
    int readEvents(const std::function<void(const PointerGestureEvent&)>& onEvent) {
        if (readQueued(onEvent)) return own_.nextWaitMs();
        const auto warped = own_.warpAfterQuiet(*server_, [&] { return readQueued(onEvent); });
        if (warped) {
            PointerGestureEvent moved;
            moved.kind = PointerGestureEvent::Kind::motion;
            moved.location = *point(warped);
            onEvent(moved);
        }
        return own_.nextWaitMs();
    }

    // Reports each event read; whether any came (also one not reported).
    bool readQueued(const std::function<void(const PointerGestureEvent&)>& onEvent) {
        bool any = false;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(server_->connection())) {
            any = true;
            auto event = translate(raw);
            std::free(raw);
            if (!event) continue;
            if (event->kind == PointerGestureEvent::Kind::motion) {
                const auto place = X11OwnMotions::pointerOf(*server_);
                if (place) event->location = *point(place);
                own_.placed(place, event->injected);
            }
            onEvent(*event);
        }
        return any;
    }

    const std::string displayName_;
    X11OwnMotions own_;  // the watch's thread (begun before it starts)
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    x11::EventThread thread_;
    uint8_t xiOpcode_ = 0;
};

}  // namespace

std::shared_ptr<PointerGestureWatch> makeX11PointerGestureWatch(std::string displayName,
                                                                std::shared_ptr<InjectedMotionCount> ownMotions) {
    return std::make_shared<X11PointerGestureWatch>(std::move(displayName), std::move(ownMotions));
}

}  // namespace tarnwick
