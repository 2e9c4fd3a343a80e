// The move tap's X11 backend: XInput2 raw motion (and raw button events when
// asked) of every master device, on a connection and thread of its own. The
// server's XTest devices carry what this app injects and what any other XTest
// client sends; the relay's own motions are told apart by the injection's
// count, and another client's warp by a look at the pointer after a short
// while without events, while the relay was the last to move it
// (X11OwnMotions); otherwise the thread sleeps until an event comes.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "input/CursorMoveTap.hpp"
#include "input/x11/X11OwnMotions.hpp"
#include "platform/x11/X11EventThread.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

class X11CursorMoveTapBackend final : public CursorMoveTapBackend {
public:
    X11CursorMoveTapBackend(std::string displayName, std::shared_ptr<InjectedMotionCount> ownMotions)
        : displayName_(std::move(displayName)), own_(std::move(ownMotions)) {}
    ~X11CursorMoveTapBackend() override { stop(); }

    bool start(bool withButtons, std::function<void(const CursorMoveEvent&)> onEvent) override {
        stop();
        std::lock_guard lock(mutex_);
        server_ = x11::Server::connect(displayName_);
        if (!server_ || !select(withButtons)) {
            server_.reset();
            return false;
        }
        own_.begin(*server_);
        if (thread_.startWithWaits(server_, "Tarnwick cursor moves",
                                   [this, onEvent = std::move(onEvent)] { return readEvents(onEvent); }))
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

    // One event per batch: the last one read, with the pointer after it. The
    // answer: how long the next wait may last (X11OwnMotions).
    int readEvents(const std::function<void(const CursorMoveEvent&)>& onEvent) {
        xcb_connection_t* c = server_->connection();
        auto event = takeBatch(c);
        if (!event) {
            // Events that came meanwhile are reported with the pointer's place after them.
            const auto warped = own_.warpAfterQuiet(*server_, [&] { return (event = takeBatch(c)).has_value(); });
            if (warped) reportWarp(*warped, onEvent);
            if (!event) return own_.nextWaitMs();
        }
        const auto pointer = X11OwnMotions::pointerOf(*server_);
        if (pointer) {
            event->x = pointer->first;
            event->y = pointer->second;
        }
        own_.placed(pointer, event->injected);
        onEvent(*event);
        return own_.nextWaitMs();
    }

    void reportWarp(X11OwnMotions::Place place, const std::function<void(const CursorMoveEvent&)>& onEvent) {
        CursorMoveEvent warped;
        warped.x = place.first;
        warped.y = place.second;
        warped.injected = false;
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
                seen.injected = moved ? own_.takeMotion(input->sourceid) : own_.fromXTest(input->sourceid);
                event = seen;
            }
            std::free(raw);
        }
        return event;
    }

    const std::string displayName_;
    X11OwnMotions own_;  // the watch's thread (begun before it starts)
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    x11::EventThread thread_;
    uint8_t xiOpcode_ = 0;
};

}  // namespace

std::shared_ptr<CursorMoveTapBackend> makeX11CursorMoveTapBackend(std::string displayName,
                                                                  std::shared_ptr<InjectedMotionCount> ownMotions) {
    return std::make_shared<X11CursorMoveTapBackend>(std::move(displayName), std::move(ownMotions));
}

}  // namespace tarnwick
