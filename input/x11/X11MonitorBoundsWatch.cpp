// The monitors' rectangles over xcb, re-read after a RandR notification or
// once a quarter of a second old.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "input/MonitorBoundsWatch.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

namespace {

class X11MonitorBoundsWatch final : public MonitorBoundsWatch {
public:
    X11MonitorBoundsWatch(xcb_connection_t* connection, uint8_t firstEvent, std::function<double()> now)
        : now_(std::move(now)),
          connection_(connection),
          root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root),
          firstEvent_(firstEvent) {
        xcb_randr_select_input(connection_, root_,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        xcb_flush(connection_);
    }
    ~X11MonitorBoundsWatch() override { xcb_disconnect(connection_); }

    std::optional<InputRect> bounds(uint32_t monitor) override {
        std::lock_guard guard(lock_);
        const double now = now_();
        if (changedSinceRead() || !read_ || now - readAt_ >= kMaxAgeSeconds || now < readAt_) readList(now);
        auto it = rects_.find(monitor);
        if (it == rects_.end()) return std::nullopt;
        return it->second;
    }

    uint64_t listReads() const override { return reads_.load(); }

private:
    // Takes the notifications that arrived (no round trip); a broken
    // connection counts as a change every time, so the list is asked afresh.
    bool changedSinceRead() {
        bool changed = xcb_connection_has_error(connection_) != 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == firstEvent_ + XCB_RANDR_NOTIFY)
                changed = true;
            std::free(event);
        }
        return changed;
    }

    void readList(double now) {
        reads_.fetch_add(1);
        readAt_ = now;
        rects_.clear();
        read_ = false;
        auto* reply =
            xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 0), nullptr);
        if (!reply) return;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it))
            rects_[it.data->name] = InputRect{double(it.data->x), double(it.data->y), double(it.data->width),
                                              double(it.data->height)};
        std::free(reply);
        read_ = true;
    }

    const std::function<double()> now_;
    std::mutex lock_;
    xcb_connection_t* const connection_;  // used under lock_, like the fields below
    const xcb_window_t root_;
    const uint8_t firstEvent_;
    std::map<uint32_t, InputRect> rects_;
    bool read_ = false;
    double readAt_ = 0;
    std::atomic<uint64_t> reads_{0};
};

}  // namespace

std::shared_ptr<MonitorBoundsWatch> makeX11MonitorBoundsWatch(const std::string& displayName,
                                                              std::function<double()> now) {
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    auto* version = randr && randr->present
                        ? xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr)
                        : nullptr;
    const bool monitors = version && (version->major_version > 1 || version->minor_version >= 5);
    std::free(version);
    if (!monitors) {
        xcb_disconnect(c);
        return nullptr;
    }
    if (!now) now = uptimeSeconds;
    return std::make_shared<X11MonitorBoundsWatch>(c, randr->first_event, std::move(now));
}

}  // namespace tarnwick
