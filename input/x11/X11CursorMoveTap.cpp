// The move tap's X11 backend: XInput2 raw motion (and raw button events when
// asked) of every master device, on a connection and thread of its own. The
// server's XTest devices carry what this app injects and what any other XTest
// client sends; the injection's count of its own motions tells them apart.
// A warp by another client (xdotool's mousemove) makes no raw event at all:
// while the relay was the last to move the pointer, the watch looks where
// the pointer is whenever a short while passes without events, on its own
// thread, and reports a pointer found elsewhere as another client's move.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "input/CursorMoveTap.hpp"
#include "platform/x11/X11EventThread.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

// How long without events before the watch looks for a warp.
constexpr int kWarpCheckMs = 50;

class X11CursorMoveTapBackend final : public CursorMoveTapBackend {
public:
    X11CursorMoveTapBackend(std::string displayName, std::shared_ptr<InjectedMotionCount> ownMotions)
        : displayName_(std::move(displayName)), ownMotions_(std::move(ownMotions)) {}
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
        // What the injection posted before the watch began is not heard.
        taken_ = ownMotions_ ? ownMotions_->posted() : 0;
        ownPlace_.reset();
        if (thread_.start(
                server_, "Tarnwick cursor moves", [this, onEvent = std::move(onEvent)] { readEvents(onEvent); },
                kWarpCheckMs))
            return true;
        server_.reset();
        return false;
    }

    void stop() override {
        thread_.stop();
        std::lock_guard lock(mutex_);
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

    // One event per batch: the last one read, with the pointer after it.
    void readEvents(const std::function<void(const CursorMoveEvent&)>& onEvent) {
        xcb_connection_t* c = server_->connection();
        auto event = takeBatch(c);
        if (!event) {
            if (!ownPlace_) return;
            // The answer comes after every event the server sent before it:
            // with none, a pointer elsewhere was moved without a raw event.
            const auto pointer = pointerPlace(c);
            event = takeBatch(c);
            if (!event) {
                if (pointer && pointer != ownPlace_) reportWarp(*pointer, onEvent);
                return;
            }
            // Events came meanwhile: the pointer's place is asked after them.
        }
        const auto pointer = pointerPlace(c);
        if (pointer) {
            event->x = pointer->first;
            event->y = pointer->second;
        }
        ownPlace_ = event->injected && pointer ? pointer : std::nullopt;
        onEvent(*event);
    }

    void reportWarp(std::pair<int16_t, int16_t> place, const std::function<void(const CursorMoveEvent&)>& onEvent) {
        CursorMoveEvent warped;
        warped.x = place.first;
        warped.y = place.second;
        warped.injected = false;
        ownPlace_.reset();
        onEvent(warped);
    }

    std::optional<CursorMoveEvent> takeBatch(xcb_connection_t* c) {
        std::optional<CursorMoveEvent> event;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(raw);
            if ((raw->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == xiOpcode_) {
                auto* input = reinterpret_cast<xcb_input_raw_button_press_event_t*>(raw);
                CursorMoveEvent seen;
                const bool moved = generic->event_type == XCB_INPUT_RAW_MOTION;
                // The batch counts as motion when any of its events moved.
                seen.motion = moved || (event && event->motion);
                seen.injected = xtest_.count(input->sourceid) > 0 && (!moved || takeOwnMotion());
                event = seen;
            }
            std::free(raw);
        }
        return event;
    }

    std::optional<std::pair<int16_t, int16_t>> pointerPlace(xcb_connection_t* c) {
        x11::Reply<xcb_query_pointer_reply_t> pointer{
            xcb_query_pointer_reply(c, xcb_query_pointer(c, server_->root()), nullptr)};
        if (!pointer) return std::nullopt;
        return std::pair(pointer->root_x, pointer->root_y);
    }

    // An XTest motion is the injection's own while it has posted more than
    // were taken so far; beyond that another XTest client moved the pointer.
    bool takeOwnMotion() {
        if (!ownMotions_ || taken_ >= ownMotions_->posted()) return false;
        ++taken_;
        return true;
    }

    const std::string displayName_;
    const std::shared_ptr<InjectedMotionCount> ownMotions_;
    uint64_t taken_ = 0;  // the watch's thread (set before it starts)
    // Where the relay's own event left the pointer, while nothing else moved
    // it since; the watch's thread (cleared before it starts).
    std::optional<std::pair<int16_t, int16_t>> ownPlace_;
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    x11::EventThread thread_;
    uint8_t xiOpcode_ = 0;
    std::set<uint16_t> xtest_;  // written before the watch starts
};

}  // namespace

std::shared_ptr<CursorMoveTapBackend> makeX11CursorMoveTapBackend(std::string displayName,
                                                                  std::shared_ptr<InjectedMotionCount> ownMotions) {
    return std::make_shared<X11CursorMoveTapBackend>(std::move(displayName), std::move(ownMotions));
}

}  // namespace tarnwick
