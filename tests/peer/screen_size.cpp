// tarnwick-screen-size: sets the first output of a private X server (Xvfb) to
// a WIDTHxHEIGHT mode and shrinks the X screen to it, so that the rest of the
// server's maximum size is free for the virtual display beside it.
//
//   tarnwick-screen-size WIDTHxHEIGHT      (the server is $DISPLAY)
//
// The mode belongs to the connection that made it: when that closes, the
// output loses the mode and the screen goes back to its full size. So the
// tool keeps its connection open until SIGINT or SIGTERM (or the server
// ends); it prints "screen WxH" once the screen has its size.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/peer/StandInDisplayProfile.hpp"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

int fail(const char* what) {
    std::fprintf(stderr, "tarnwick-screen-size: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    tarnwick::peer::StandInDisplay size;
    if (argc != 2 || !tarnwick::peer::parseDisplaySize(argv[1], size)) {
        std::fprintf(stderr, "usage: tarnwick-screen-size WIDTHxHEIGHT (each 640 to 8192)\n");
        return 2;
    }
    const auto width = static_cast<uint16_t>(size.width);
    const auto height = static_cast<uint16_t>(size.height);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return fail("cannot reach the X server");
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(c, &xcb_disconnect);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr));
    if (!resources || resources->num_crtcs < 1 || resources->num_outputs < 1) return fail("no RandR output");
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources.get())[0];
    xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];

    const std::string name = "tarnwick-" + std::string(argv[1]);
    xcb_randr_mode_info_t info{};
    info.width = width;
    info.height = height;
    info.dot_clock = uint32_t(width + 4) * uint32_t(height + 4) * 60u;
    info.hsync_start = uint16_t(width + 1);
    info.hsync_end = uint16_t(width + 2);
    info.htotal = uint16_t(width + 4);
    info.vsync_start = uint16_t(height + 1);
    info.vsync_end = uint16_t(height + 2);
    info.vtotal = uint16_t(height + 4);
    info.name_len = static_cast<uint16_t>(name.size());
    auto mode = reply(xcb_randr_create_mode_reply(
        c, xcb_randr_create_mode(c, screen->root, info, static_cast<uint32_t>(name.size()), name.data()), nullptr));
    if (!mode) return fail("the server made no mode");
    if (auto* e = xcb_request_check(c, xcb_randr_add_output_mode_checked(c, output, mode->mode))) {
        std::free(e);
        return fail("the output refused the mode");
    }
    auto set = reply(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, mode->mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr));
    if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) return fail("the output did not take the mode");
    // 96 dpi.
    const auto mm = [](uint16_t pixels) { return static_cast<uint32_t>(pixels * 254 / 960); };
    if (auto* e = xcb_request_check(
            c, xcb_randr_set_screen_size_checked(c, screen->root, width, height, mm(width), mm(height)))) {
        std::free(e);
        return fail("the screen did not shrink");
    }
    xcb_randr_set_output_primary(c, screen->root, output);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("screen %ux%u\n", width, height);
    std::fflush(stdout);
    // Holds the connection (and with it the mode) until told to stop or the server ends.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!gStop) {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            while (auto* event = xcb_poll_for_event(c)) std::free(event);
            if (xcb_connection_has_error(c)) break;
        }
    }
    return 0;
}
