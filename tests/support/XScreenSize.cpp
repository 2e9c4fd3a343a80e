/*
 * Resizes an X server's first output and its screen over one held connection, then reads the
 * result back over a second one. The constructor checks the range, connects and calls apply, whose
 * returned text becomes failure_; an empty text means success at each stage. readXScreen also
 * works by itself and opens and closes a connection per call. Replies and connections sit in
 * owning pointers, so the early returns release them too.
 */
#include "tests/support/XScreenSize.hpp"

#include "platform/x11/X11ServerOutputs.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace tarnwick::testing {

namespace {

// xcb hands out replies from malloc, so they go back through free and not delete.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

using Connected = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// xcb_connect returns an object even when it fails, so the error has to be asked for; a failed
// connection becomes null here, and callers need only test the pointer.
Connected connectTo(const std::string& display) {
    Connected c(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(c.get())) c.reset();
    return c;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// A reply without a CRTC or without an output counts as none, which is what lets callers take
// element [0] of both lists unchecked.
Reply<xcb_randr_get_screen_resources_current_reply_t> resourcesOf(xcb_connection_t* c, xcb_window_t root) {
    auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (resources && (resources->num_crtcs < 1 || resources->num_outputs < 1)) resources.reset();
    return resources;
}


// Empty when the output shows the mode and the screen has its size.
std::string apply(xcb_connection_t* c, uint16_t width, uint16_t height) {
    const xcb_window_t root = rootOf(c);
    auto resources = resourcesOf(c, root);
    if (!resources) return "no RandR output";
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources.get())[0];
    xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];

    const uint32_t mode =
        makeRandrMode(c, root, width, height, "tarnwick-" + std::to_string(width) + "x" + std::to_string(height));
    if (mode == XCB_NONE) return "the server made no mode";
    // The checked form waits for the server's answer: null means accepted, and an error is the
    // caller's to free.
    if (auto* e = xcb_request_check(c, xcb_randr_add_output_mode_checked(c, output, mode))) {
        std::free(e);
        return "the output refused the mode";
    }
    // The output takes the new mode before the screen changes size, because RandR refuses a screen
    // too small for what an active CRTC shows.
    auto set = reply(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr));
    // A null reply means the request itself failed; a reply with another status means the server
    // understood it but did not apply it.
    if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) return "the output did not take the mode";
    // 96 dpi.
    const auto mm = [](uint16_t pixels) { return static_cast<uint32_t>(pixels * 254 / 960); };
    // The size in millimetres goes along with the pixels: 1920 pixels give 1920 * 254 / 960 = 508
    // mm.
    if (auto* e = xcb_request_check(c, xcb_randr_set_screen_size_checked(c, root, width, height, mm(width), mm(height)))) {
        std::free(e);
        return "the screen did not shrink";
    }
    xcb_randr_set_output_primary(c, root, output);
    // The primary request is unchecked and may still sit in the output buffer. Waiting for any
    // reply sends it and, as a server handles one client's requests in order, shows that it was
    // processed before another connection looks.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return {};
}

}  // namespace

uint32_t makeRandrMode(xcb_connection_t* c, uint32_t root, uint16_t width, uint16_t height, const std::string& name) {
    return x11::makeRandrMode(c, root, width, height, name);
}

std::optional<XScreenFigures> readXScreen(const std::string& display) {
    auto c = connectTo(display);
    if (!c) return std::nullopt;
    const xcb_window_t root = rootOf(c.get());
    auto geometry = reply(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), root), nullptr));
    auto resources = resourcesOf(c.get(), root);
    if (!geometry || !resources) return std::nullopt;
    XScreenFigures figures;
    figures.rootWidth = geometry->width;
    figures.rootHeight = geometry->height;
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    auto outputInfo = reply(xcb_randr_get_output_info_reply(
        c.get(), xcb_randr_get_output_info(c.get(), output, resources->config_timestamp), nullptr));
    // An output without a CRTC, or a CRTC without a mode, is no failure: the output figures keep
    // their 0 x 0 and the rest is still filled in.
    if (outputInfo && outputInfo->crtc != XCB_NONE) {
        auto crtc = reply(xcb_randr_get_crtc_info_reply(
            c.get(), xcb_randr_get_crtc_info(c.get(), outputInfo->crtc, resources->config_timestamp), nullptr));
        if (crtc && crtc->mode != XCB_NONE) {
            figures.outputWidth = crtc->width;
            figures.outputHeight = crtc->height;
        }
    }
    // The 0 asks for inactive monitors as well as active ones.
    auto monitors = reply(xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), root, 0), nullptr));
    if (monitors) {
        figures.monitors = static_cast<int>(monitors->nMonitors);
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
            figures.monitorSizes.emplace_back(it.data->width, it.data->height);
    }
    return figures;
}

// Starts out null but with its deleter in place, so a connection can be moved in later and an
// object that never connected is destroyed without a disconnect.
struct XScreenSize::Connection {
    Connected held{nullptr, &xcb_disconnect};
};

XScreenSize::XScreenSize(const std::string& display, int width, int height)
    : connection_(std::make_unique<Connection>()) {
    // The upper bound also keeps the casts to uint16_t below from changing the value.
    if (width < 1 || height < 1 || width > 0x7fff || height > 0x7fff) {
        failure_ = "no screen of " + std::to_string(width) + "x" + std::to_string(height);
        return;
    }
    // Stored in the member before any mode is made, so the connection that owns the mode outlives
    // the constructor.
    connection_->held = connectTo(display);
    if (!connection_->held) {
        failure_ = "cannot reach the X server";
        return;
    }
    failure_ = apply(connection_->held.get(), static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    if (!failure_.empty()) return;
    // Another client must see what was set: the root window and the output at the size.
    const auto seen = readXScreen(display);
    if (!seen) {
        failure_ = "the screen could not be read back";
    } else if (seen->rootWidth != width || seen->rootHeight != height || seen->outputWidth != width ||
               seen->outputHeight != height) {
        failure_ = "asked for " + std::to_string(width) + "x" + std::to_string(height) + ", the server shows a root of " +
                   std::to_string(seen->rootWidth) + "x" + std::to_string(seen->rootHeight) + " and an output of " +
                   std::to_string(seen->outputWidth) + "x" + std::to_string(seen->outputHeight);
    }
}

// Defined here because the unique_ptr can delete a Connection only where that type is complete.
XScreenSize::~XScreenSize() = default;

// Gives -1 only when no connection was made. After a later failure the connection is still held,
// so a valid descriptor does not imply ok().
int XScreenSize::fileDescriptor() const {
    return connection_->held ? xcb_get_file_descriptor(connection_->held.get()) : -1;
}

// xcb_poll_for_event returns null both when nothing is queued and when the connection broke, so
// the error is asked for once the loop ends.
bool XScreenSize::drainEvents() {
    xcb_connection_t* c = connection_->held.get();
    if (!c) return false;
    while (auto* event = xcb_poll_for_event(c)) std::free(event);
    return !xcb_connection_has_error(c);
}

}  // namespace tarnwick::testing
