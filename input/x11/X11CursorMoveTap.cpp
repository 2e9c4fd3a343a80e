// The move tap's X11 backend: XInput2 raw motion (and raw button events when
// asked) of every master device, on a connection and thread of its own. The
// events of the server's XTest devices are the ones this app injects.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

#include "input/CursorMoveTap.hpp"
#include "platform/x11/X11EventThread.hpp"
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
        if (thread_.start(server_, "Tarnwick cursor moves", [this, onEvent = std::move(onEvent)] { readEvents(onEvent); }))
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
        if (!event) return;
        x11::Reply<xcb_query_pointer_reply_t> pointer{
            xcb_query_pointer_reply(c, xcb_query_pointer(c, server_->root()), nullptr)};
        if (pointer) {
            event->x = pointer->root_x;
            event->y = pointer->root_y;
        }
        onEvent(*event);
    }

    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    x11::EventThread thread_;
    uint8_t xiOpcode_ = 0;
    std::set<uint16_t> xtest_;  // written before the watch starts
};

}  // namespace

std::shared_ptr<CursorMoveTapBackend> makeX11CursorMoveTapBackend(std::string displayName) {
    return std::make_shared<X11CursorMoveTapBackend>(std::move(displayName));
}

}  // namespace tarnwick
