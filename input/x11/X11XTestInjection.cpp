// XTest injection: the relay's events on this X server, through a connection
// of the injection's own, with the record of the keys and buttons it holds
// down written on the same connection (X11HeldInputRecord). A key it holds
// repeats only as the iMac repeats it (X11KeyRepeat).
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "input/InjectionBackend.hpp"
#include "input/InputKeyTable.hpp"
#include "input/x11/X11HeldInputRecord.hpp"
#include "input/x11/X11KeyRepeat.hpp"

namespace tarnwick {

namespace {

int takeClicks(double& carry) {
    const double clicks = std::trunc(carry / kPixelsPerWheelClick);
    carry -= clicks * kPixelsPerWheelClick;
    return static_cast<int>(clicks);
}

class X11XTestInjection : public InjectionBackend {
public:
    X11XTestInjection(std::string displayName, std::function<void(std::string_view)> dropped,
                      std::shared_ptr<InjectedMotionCount> ownMotions)
        : displayName_(std::move(displayName)), dropped_(std::move(dropped)), ownMotions_(std::move(ownMotions)) {}
    ~X11XTestInjection() override {
        if (connection_) xcb_disconnect(connection_);
    }

    void post(const SyntheticEvent& event) override {
        std::lock_guard guard(lock_);
        if (!connect()) return;
        switch (event.type) {
            case SyntheticEventType::keyDown:
            case SyntheticEventType::keyUp: postKey(event); break;
            case SyntheticEventType::scrollWheel: postScroll(event); break;
            case SyntheticEventType::mouseMoved:
            case SyntheticEventType::leftMouseDragged:
            case SyntheticEventType::rightMouseDragged:
            case SyntheticEventType::otherMouseDragged: moveTo(event.point); break;
            default: postButton(event); break;
        }
        xcb_flush(connection_);
    }

    void warp(InputPoint point) override {
        std::lock_guard guard(lock_);
        if (!connect()) return;
        xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, toPixel(point.x), toPixel(point.y));
        xcb_flush(connection_);
    }

    void releaseHeld() override {
        std::lock_guard guard(lock_);
        if (held_.held().empty() || !connect()) return;
        const auto held = held_.held();
        for (auto press = held.rbegin(); press != held.rend(); ++press) {
            const bool key = press->kind == HeldInput::Kind::key;
            fake(key ? XCB_KEY_RELEASE : XCB_BUTTON_RELEASE, press->code);
            if (key && held_.turnedRepeatOff(press->code)) repeat_->set(press->code, true);
        }
        held_.clear();
        xcb_flush(connection_);
    }

    std::optional<InputPoint> pointerLocation() override {
        std::lock_guard guard(lock_);
        if (!connect()) return std::nullopt;
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        if (!reply) return lost();
        const InputPoint point{double(reply->root_x), double(reply->root_y)};
        free(reply);
        return point;
    }

    std::vector<InputRelayDisplay> displays() override {
        std::lock_guard guard(lock_);
        if (!connect()) return {};
        std::vector<InputRelayDisplay> list;
        auto* reply = xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr);
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it))
                list.push_back({InputRect{double(it.data->x), double(it.data->y), double(it.data->width),
                                          double(it.data->height)},
                                1.0});
            free(reply);
        }
        if (list.empty()) list.push_back({InputRect{0, 0, double(screenWidth_), double(screenHeight_)}, 1.0});
        return list;
    }

private:
    static int16_t toPixel(double v) { return static_cast<int16_t>(std::clamp(std::floor(v), -32768.0, 32767.0)); }

    std::nullopt_t lost() {
        if (connection_ && xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
        return std::nullopt;
    }

    bool connect() {
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        if (connection_) xcb_disconnect(connection_);
        connection_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        root_ = screen->root;
        screenWidth_ = screen->width_in_pixels;
        screenHeight_ = screen->height_in_pixels;
        readKeyboardMapping(setup);
        repeat_.emplace(connection_);
        held_.attach(connection_, root_);
        return true;
    }

    void readKeyboardMapping(const xcb_setup_t* setup) {
        minKeycode_ = setup->min_keycode;
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        keysyms_.clear();
        perKeycode_ = 0;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        if (!reply) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        perKeycode_ = reply->keysyms_per_keycode;
        free(reply);
    }

    // The server's key code that types `keysym` unshifted, else in any column.
    std::optional<uint8_t> keycodeFor(uint32_t keysym) const {
        if (perKeycode_ == 0) return std::nullopt;
        for (int column = 0; column < perKeycode_; ++column)
            for (size_t index = 0; index * perKeycode_ < keysyms_.size(); ++index)
                if (keysyms_[index * perKeycode_ + size_t(column)] == keysym)
                    return static_cast<uint8_t>(minKeycode_ + index);
        return std::nullopt;
    }

    void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
    }

    // Counted before it leaves: the tap can never see it first.
    void moveTo(InputPoint point) {
        if (ownMotions_) ownMotions_->add();
        fake(XCB_MOTION_NOTIFY, 0, toPixel(point.x), toPixel(point.y));
    }

    // A button goes down where the event says: the pointer is moved there
    // first when it is elsewhere. The server is always asked: the person's
    // own mouse or another XTest client may have moved it since this backend
    // did, and another client's warp is noticed by no watch at once (it makes
    // no raw event). One round trip; clicks are rare.
    void moveForButton(const SyntheticEvent& event) {
        const std::pair<int16_t, int16_t> point(toPixel(event.point.x), toPixel(event.point.y));
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        const bool there = reply && reply->root_x == point.first && reply->root_y == point.second;
        free(reply);
        if (!there) moveTo(event.point);
    }

    void postKey(const SyntheticEvent& event) {
        const bool down = event.type == SyntheticEventType::keyDown;
        const auto keysym = keysymForKeyCode(event.keyCode);
        const auto keycode = keysym ? keycodeFor(*keysym) : std::nullopt;
        if (!keycode) {
            if (dropped_) dropped_(down ? "keyDown" : "keyUp");
            return;
        }
        const HeldInput::Press key{HeldInput::Kind::key, *keycode};
        if (down && held_.holds(key)) return repeatKey(key, modifierFlagForKeyCode(event.keyCode) != 0);
        if (!down || !repeat_->repeats(*keycode)) return press(key, down);
        // Held, the key repeats only as the iMac repeats it.
        held_.pressing(key, true);
        repeat_->set(*keycode, false);
        fake(XCB_KEY_PRESS, *keycode);
    }

    // The iMac's own repeat of a key held here: pressed anew, as the server
    // no longer repeats it. A modifier is not repeated.
    void repeatKey(HeldInput::Press key, bool modifier) {
        if (modifier) return;
        fake(XCB_KEY_RELEASE, key.code);
        fake(XCB_KEY_PRESS, key.code);
    }

    // A press is recorded before it goes out, a release after. Only what this
    // backend pressed is let go: another XTest client's key or button (a
    // modifier held through xdotool) stays held whatever the iMac releases.
    void press(HeldInput::Press press, bool down) {
        const bool key = press.kind == HeldInput::Kind::key;
        if (!down && !held_.holds(press)) return;
        if (down) held_.pressing(press);
        fake(key ? (down ? XCB_KEY_PRESS : XCB_KEY_RELEASE) : (down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE), press.code);
        if (!down && key && held_.turnedRepeatOff(press.code)) repeat_->set(press.code, true);
        if (!down) held_.released(press);
    }

    void postButton(const SyntheticEvent& event) {
        using T = uint32_t;
        const bool down = event.type == T{1} || event.type == T{3} || event.type == T{25};
        const bool up = event.type == T{2} || event.type == T{4} || event.type == T{26};
        if (!down && !up) return;
        moveForButton(event);
        const uint8_t button = event.button == 0 ? 1 : event.button == 1 ? 3 : 2;
        press({HeldInput::Kind::button, button}, down);
    }

    void click(uint8_t button, int times) {
        for (int i = 0; i < times; ++i) {
            fake(XCB_BUTTON_PRESS, button);
            fake(XCB_BUTTON_RELEASE, button);
        }
    }

    void postScroll(const SyntheticEvent& event) {
        const WheelClicks clicks = wheelClicksFor(event, carryX_, carryY_);
        click(clicks.vertical > 0 ? 4 : 5, std::abs(clicks.vertical));
        click(clicks.horizontal > 0 ? 6 : 7, std::abs(clicks.horizontal));
    }

    std::mutex lock_;
    const std::string displayName_;
    const std::function<void(std::string_view)> dropped_;
    const std::shared_ptr<InjectedMotionCount> ownMotions_;
    xcb_connection_t* connection_ = nullptr;  // guarded by lock_, like everything below
    xcb_window_t root_ = 0;
    uint16_t screenWidth_ = 0, screenHeight_ = 0;
    uint8_t minKeycode_ = 0;
    int perKeycode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
    double carryX_ = 0, carryY_ = 0;
    X11HeldInputRecord held_;  // kept across connections: a key stays down on the server
    std::optional<X11KeyRepeat> repeat_;  // on the current connection
};

}  // namespace

WheelClicks wheelClicksFor(const SyntheticEvent& scroll, double& carryX, double& carryY) {
    auto cap = [](int clicks) { return std::clamp(clicks, -kMaxWheelClicksPerEvent, kMaxWheelClicksPerEvent); };
    if (!scroll.pixelUnits) return WheelClicks{cap(scroll.wheel1), cap(scroll.wheel2)};
    // A change of direction drops what the other direction had gathered.
    if (scroll.wheel1 != 0 && std::signbit(double(scroll.wheel1)) != std::signbit(carryY)) carryY = 0;
    if (scroll.wheel2 != 0 && std::signbit(double(scroll.wheel2)) != std::signbit(carryX)) carryX = 0;
    carryY += scroll.wheel1;
    carryX += scroll.wheel2;
    const int vertical = takeClicks(carryY), horizontal = takeClicks(carryX);
    return WheelClicks{cap(vertical), cap(horizontal)};
}

std::shared_ptr<InjectionBackend> makeXTestInjectionBackend(std::string displayName,
                                                            std::function<void(std::string_view kind)> dropped,
                                                            std::shared_ptr<InjectedMotionCount> ownMotions) {
    return std::make_shared<X11XTestInjection>(std::move(displayName), std::move(dropped), std::move(ownMotions));
}

}  // namespace tarnwick
