// The brightness keys' X11 backend: XF86MonBrightnessUp and Down grabbed on
// the root window with any modifiers while the tap asks for them, and the
// pointer followed by XInput 2 raw motion, on a connection and thread of
// their own. A grab another client already holds is a refusal.

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "input/BrightnessKeyTap.hpp"
#include "platform/x11/X11EventThread.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

constexpr xcb_keysym_t kBrightnessUp = 0x1008FF02;    // XF86MonBrightnessUp
constexpr xcb_keysym_t kBrightnessDown = 0x1008FF03;  // XF86MonBrightnessDown

// The server grabs and reports keycodes, while the map names keysyms, so each direction is kept as
// the keycodes that produce it. One keysym may sit on several keycodes, hence lists.
struct KeyCodes {
    std::vector<xcb_keycode_t> up;
    std::vector<xcb_keycode_t> down;
    bool empty() const { return up.empty() && down.empty(); }
};

KeyCodes brightnessKeyCodes(xcb_connection_t* c) {
    KeyCodes codes;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are inclusive: a server with keycodes 8 to 255 gives 248, which still fits the
    // uint8_t the request takes.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    x11::Reply<xcb_get_keyboard_mapping_reply_t> reply{
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr)};
    // A zero here would be the divisor below. Either case yields empty codes, which callers treat
    // as having no brightness key.
    if (!reply || reply->keysyms_per_keycode == 0) return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.value);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.value);
    for (int i = 0; i < length; ++i) {
        // The keysyms lie in one flat array, a row per keycode. With a minimum keycode of 8 and 7
        // keysyms per row, index 15 falls in row 2, so it belongs to keycode 10.
        const auto code = xcb_keycode_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        std::vector<xcb_keycode_t>* list = syms[i] == kBrightnessUp     ? &codes.up
                                           : syms[i] == kBrightnessDown ? &codes.down
                                                                        : nullptr;
        // A keycode can carry the same keysym in several columns of its row; it is listed once so
        // that it is grabbed once.
        if (list && std::find(list->begin(), list->end(), code) == list->end()) list->push_back(code);
    }
    return codes;
}

// start() proves that the keys can be had and then leaves them free; the watch thread reports
// pointer places through onPointer, and hold(), called from there, takes or releases the keys. Key
// presses reach onKey only by way of that same thread.
class X11BrightnessKeyBackend final : public BrightnessKeyBackend {
public:
    explicit X11BrightnessKeyBackend(std::string displayName) : displayName_(std::move(displayName)) {}
    ~X11BrightnessKeyBackend() override { stop(); }

    bool start(std::function<void(double, double)> onPointer, std::function<void(BrightnessKey)> onKey) override {
        // Ends an earlier run before the lock is taken: stop() locks mutex_ itself, and a
        // std::mutex can't be locked twice by one thread.
        stop();
        std::lock_guard lock(mutex_);
        server_ = x11::Server::connect(displayName_);
        if (!server_) return false;
        const auto opcode = x11::selectRawInput(*server_, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION);
        codes_ = brightnessKeyCodes(server_->connection());
        // A trial grab: one refused key fails the whole start, and dropping the server gives up
        // the keys that were granted.
        if (!opcode || codes_.empty() || !grab(true)) {
            server_.reset();
            return false;
        }
        // The trial is over, so other clients get the keys again until hold(true).
        grab(false);
        xiOpcode_ = *opcode;
        bool first = true;
        const bool started = thread_.start(server_, "Tarnwick brightness keys",
                                           [this, first, onPointer = std::move(onPointer),
                                            onKey = std::move(onKey)]() mutable {
                                               // Raw motion comes only when the pointer moves, so
                                               // the first call reports where it already rests.
                                               if (std::exchange(first, false)) reportPointer(onPointer);
                                               readEvents(onPointer, onKey);
                                           });
        if (!started) server_.reset();
        return started;
    }

    // Called on the watch's thread (from onPointer).
    void hold(bool held) override {
        // Reads server_ without mutex_, relying on stop() to stop the watch before it resets the
        // pointer.
        if (server_) grab(held);
    }

    void stop() override {
        thread_.stop();
        std::lock_guard lock(mutex_);
        server_.reset();  // the grabs end with the connection
    }

private:
    // Grabs (checked: false when another client holds a key) or lets go.
    bool grab(bool on) {
        xcb_connection_t* c = server_->connection();
        bool granted = true;
        for (const auto* list : {&codes_.up, &codes_.down}) {
            for (xcb_keycode_t code : *list) {
                if (!on) {
                    xcb_ungrab_key(c, code, server_->root(), XCB_MOD_MASK_ANY);
                    continue;
                }
                // Waits for the server's answer key by key. A refusal doesn't end the loop, so
                // after a false result some keys may still be held.
                xcb_generic_error_t* error = xcb_request_check(
                    c, xcb_grab_key_checked(c, 0, server_->root(), XCB_MOD_MASK_ANY, code, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
                if (error) granted = false;
                std::free(error);
            }
        }
        // A round trip: the server has the grabs (or their end) before this returns.
        x11::Reply<xcb_get_input_focus_reply_t> sync{xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
        return granted;
    }

    // Asks the server for the root position, since raw motion carries only device values. A failed
    // query reports nothing.
    void reportPointer(const std::function<void(double, double)>& onPointer) {
        xcb_connection_t* c = server_->connection();
        x11::Reply<xcb_query_pointer_reply_t> pointer{
            xcb_query_pointer_reply(c, xcb_query_pointer(c, server_->root()), nullptr)};
        if (pointer) onPointer(pointer->root_x, pointer->root_y);
    }

    void readEvents(const std::function<void(double, double)>& onPointer, const std::function<void(BrightnessKey)>& onKey) {
        xcb_connection_t* c = server_->connection();
        // Runs of motion collapse into one pointer query. Motion, motion, key press, motion gives
        // a report, the key, then one more report after the loop.
        bool moved = false;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const uint8_t type = raw->response_type & 0x7f;
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(raw);
            if (type == XCB_GE_GENERIC && generic->extension == xiOpcode_) moved = true;
            if (type == XCB_KEY_PRESS) {
                const auto code = reinterpret_cast<xcb_key_press_event_t*>(raw)->detail;
                if (moved) reportPointer(onPointer);  // the hold follows the pointer before the key counts
                moved = false;
                const bool up = std::find(codes_.up.begin(), codes_.up.end(), code) != codes_.up.end();
                const bool down = std::find(codes_.down.begin(), codes_.down.end(), code) != codes_.down.end();
                if (up || down) onKey(up ? BrightnessKey::up : BrightnessKey::down);
            }
            std::free(raw);
        }
        if (moved) reportPointer(onPointer);
    }

    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    x11::EventThread thread_;
    uint8_t xiOpcode_ = 0;
    KeyCodes codes_;  // written before the watch starts
};

}  // namespace

std::shared_ptr<BrightnessKeyBackend> makeX11BrightnessKeyBackend(std::string displayName) {
    return std::make_shared<X11BrightnessKeyBackend>(std::move(displayName));
}

// Works on a connection of its own, so no running backend is needed. The key goes in through
// XTest, which the server treats like a real press, so key grabs apply to it.
bool postX11BrightnessKey(const std::string& displayName, BrightnessKey key) {
    auto server = x11::Server::connect(displayName);
    if (!server) return false;
    xcb_connection_t* c = server->connection();
    const KeyCodes codes = brightnessKeyCodes(c);
    const auto& list = key == BrightnessKey::up ? codes.up : codes.down;
    if (list.empty()) return false;
    // The release follows the press so that the key isn't left down and repeating.
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
        xcb_test_fake_input(c, type, list.front(), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: the presses are in before the connection closes.
    x11::Reply<xcb_get_input_focus_reply_t> sync{xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
    // True means the connection survived, not that some client acted on the key.
    return !xcb_connection_has_error(c);
}

}  // namespace tarnwick
