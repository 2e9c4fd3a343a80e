// The desktop's scrolls over xcb: XInput 2 raw button presses of the wheel
// buttons and the scroll valuators of raw motion, of every master device, on
// a connection and thread of their own. A wheel press the server emulated
// from a scroll valuator is left out: the valuator already counted it.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "input/DesktopScrollSource.hpp"
#include "platform/Log.hpp"
#include "platform/x11/X11EventThread.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

double fixed3232(xcb_input_fp3232_t value) { return double(value.integral) + double(value.frac) / 4294967296.0; }

// The scroll valuators of one device: valuator number → (vertical, increment).
struct ScrollAxis {
    bool vertical = true;
    double increment = 0;
};
using ScrollAxes = std::map<uint16_t, ScrollAxis>;

ScrollAxes queryScrollAxes(xcb_connection_t* c, uint16_t device) {
    ScrollAxes axes;
    x11::Reply<xcb_input_xi_query_device_reply_t> reply{
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, device), nullptr)};
    if (!reply) return axes;
    for (auto info = xcb_input_xi_query_device_infos_iterator(reply.value); info.rem;
         xcb_input_xi_device_info_next(&info)) {
        for (auto cls = xcb_input_xi_device_info_classes_iterator(info.data); cls.rem;
             xcb_input_device_class_next(&cls)) {
            if (cls.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) continue;
            const auto* scroll = reinterpret_cast<const xcb_input_scroll_class_t*>(cls.data);
            axes[scroll->number] = ScrollAxis{scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL,
                                              fixed3232(scroll->increment)};
        }
    }
    return axes;
}

class X11DesktopScrollSource final : public DesktopScrollSource {
public:
    explicit X11DesktopScrollSource(std::string displayName) : displayName_(std::move(displayName)) {}
    ~X11DesktopScrollSource() override { stop(); }

    bool start(std::function<void(const DesktopScroll&)> onScroll) override {
        stop();
        std::lock_guard lock(mutex_);
        auto raw = x11::connectForRawInput(displayName_, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                                                             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
        if (!raw.server) return false;
        server_ = std::move(raw.server);
        xiOpcode_ = raw.opcode;
        axes_.clear();
        const bool started = thread_.start(server_, "Tarnwick scrolls",
                                           [this, onScroll = std::move(onScroll)] { readEvents(onScroll); });
        if (!started) server_.reset();
        return started;
    }

    void stop() override {
        thread_.stop();
        std::lock_guard lock(mutex_);
        server_.reset();
    }

private:
    // The steps of one raw event (none for other events).
    std::vector<DesktopScroll> stepsOf(xcb_connection_t* c, xcb_generic_event_t* raw) {
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(raw);
        if ((raw->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != xiOpcode_) return {};
        auto* event = reinterpret_cast<xcb_input_raw_button_press_event_t*>(raw);
        if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            if (event->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) return {};
            auto step = event->detail <= 0xFF ? wheelButtonScroll(uint8_t(event->detail)) : std::nullopt;
            return step ? std::vector<DesktopScroll>{*step} : std::vector<DesktopScroll>{};
        }
        if (generic->event_type != XCB_INPUT_RAW_MOTION) return {};
        auto known = axes_.find(event->sourceid);
        if (known == axes_.end()) known = axes_.emplace(event->sourceid, queryScrollAxes(c, event->sourceid)).first;
        if (known->second.empty()) return {};
        return valuatorSteps(event, known->second);
    }

    // The scroll valuators among the event's valuators, in the mask's order.
    static std::vector<DesktopScroll> valuatorSteps(xcb_input_raw_button_press_event_t* event, const ScrollAxes& axes) {
        std::vector<DesktopScroll> steps;
        const uint32_t* mask = xcb_input_raw_button_press_valuator_mask(event);
        const int words = xcb_input_raw_button_press_valuator_mask_length(event);
        const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues(event);
        const int count = xcb_input_raw_button_press_axisvalues_length(event);
        int index = 0;
        for (int word = 0; word < words; ++word) {
            for (int bit = 0; bit < 32; ++bit) {
                if (!(mask[word] & (1u << bit))) continue;
                if (index >= count) return steps;
                const double value = fixed3232(values[index++]);
                const auto axis = axes.find(uint16_t(word * 32 + bit));
                if (axis == axes.end()) continue;
                if (auto step = valuatorScroll(value, axis->second.increment, axis->second.vertical)) steps.push_back(*step);
            }
        }
        return steps;
    }

    void readEvents(const std::function<void(const DesktopScroll&)>& onScroll) {
        xcb_connection_t* c = server_->connection();
        std::optional<InputPoint> place;  // looked up once per batch
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            const auto steps = stepsOf(c, raw);
            std::free(raw);
            if (steps.empty()) continue;
            if (!place) place = pointer(c);
            for (auto step : steps) {
                step.location = *place;
                onScroll(step);
            }
        }
        if (xcb_connection_has_error(c) && !std::exchange(brokenLogged_, true))
            Log("input").error("scrolls: the X connection broke; scrolls no longer watched");
    }

    InputPoint pointer(xcb_connection_t* c) const {
        x11::Reply<xcb_query_pointer_reply_t> reply{
            xcb_query_pointer_reply(c, xcb_query_pointer(c, server_->root()), nullptr)};
        if (!reply) return InputPoint{-1e9, -1e9};  // nowhere on any display
        return InputPoint{double(reply->root_x), double(reply->root_y)};
    }

    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_; the watch reads it while it runs
    x11::EventThread thread_;
    uint8_t xiOpcode_ = 0;  // written before the watch starts
    // The watch's own.
    std::map<uint16_t, ScrollAxes> axes_;
    bool brokenLogged_ = false;
};

}  // namespace

std::shared_ptr<DesktopScrollSource> makeX11DesktopScrollSource(std::string displayName) {
    return std::make_shared<X11DesktopScrollSource>(std::move(displayName));
}

}  // namespace tarnwick
