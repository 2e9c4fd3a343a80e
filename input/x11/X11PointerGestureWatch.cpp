// The pointer and gesture watch on X11: XInput 2 raw motion (injected when
// an XTest device sent it) and XInput 2.4 swipe and pinch gestures of every
// master device, on a connection and thread of their own; the pointer warps
// with WarpPointer.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "input/PointerGestureWatch.hpp"
#include "platform/x11/X11EventThread.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

constexpr uint64_t bit(int event) { return uint64_t{1} << event; }

double fixed(xcb_input_fp1616_t value) { return double(value) / 65536.0; }

class X11PointerGestureWatch final : public PointerGestureWatch {
public:
    explicit X11PointerGestureWatch(std::string displayName) : displayName_(std::move(displayName)) {}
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
        xtest_ = x11::xtestDevices(*server_);
        const bool started = thread_.start(server_, "Tarnwick trackpad home",
                                           [this, onEvent = std::move(onEvent)] { readEvents(onEvent); });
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
        return queryPointer(server_->connection());
    }

private:
    std::optional<InputPoint> queryPointer(xcb_connection_t* c) {
        x11::Reply<xcb_query_pointer_reply_t> reply{xcb_query_pointer_reply(c, xcb_query_pointer(c, server_->root()), nullptr)};
        if (!reply) return std::nullopt;
        return InputPoint{double(reply->root_x), double(reply->root_y)};
    }

    std::optional<PointerGestureEvent> translate(xcb_generic_event_t* raw) {
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(raw);
        if ((raw->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != xiOpcode_) return std::nullopt;
        PointerGestureEvent event;
        switch (generic->event_type) {
            case XCB_INPUT_RAW_MOTION: {
                event.kind = PointerGestureEvent::Kind::motion;
                event.injected = xtest_.count(reinterpret_cast<xcb_input_raw_motion_event_t*>(raw)->sourceid) > 0;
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
                event.injected = xtest_.count(g->sourceid) > 0;
                event.vertical = generic->event_type == XCB_INPUT_GESTURE_SWIPE_BEGIN &&
                                 std::fabs(fixed(g->delta_y)) > std::fabs(fixed(g->delta_x));
                return event;
            }
            default:
                return std::nullopt;
        }
    }

    void readEvents(const std::function<void(const PointerGestureEvent&)>& onEvent) {
        xcb_connection_t* c = server_->connection();
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            auto event = translate(raw);
            std::free(raw);
            if (!event) continue;
            if (event->kind == PointerGestureEvent::Kind::motion)
                if (auto place = queryPointer(c)) event->location = *place;
            onEvent(*event);
        }
    }

    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    x11::EventThread thread_;
    uint8_t xiOpcode_ = 0;
    std::set<uint16_t> xtest_;  // written before the watch starts
};

}  // namespace

std::shared_ptr<PointerGestureWatch> makeX11PointerGestureWatch(std::string displayName) {
    return std::make_shared<X11PointerGestureWatch>(std::move(displayName));
}

}  // namespace tarnwick
