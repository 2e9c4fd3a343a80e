/*
 * Lists an X server's screens through XCB. x11ScreenFacts opens the connection and checks that
 * RandR answers, then readScreens walks from root windows to outputs to modes. Arrays read out of
 * a reply point into that reply, so they are used only while its owner is in scope.
 */
#include "autoconfig/x11/X11ScreenFacts.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tarnwick {

namespace {

// XCB allocates replies with malloc and leaves them to the caller, so free is the deleter. A null
// reply is fine, as unique_ptr skips its deleter then.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// Pixels per second over pixels per frame: 148500000 / (2200 * 1125) is 60 Hz. With the interlace
// flag the same numbers give 1125 / 2 = 562.5 lines and 120 fields per second, which is why vtotal
// is a double.
double modeRefresh(const xcb_randr_mode_info_t& mode) {
    double vtotal = mode.vtotal;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) vtotal *= 2;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) vtotal /= 2;
    if (mode.htotal == 0 || vtotal == 0) return 0;
    return double(mode.dot_clock) / (double(mode.htotal) * vtotal);
}

std::vector<ScreenFact> readScreens(xcb_connection_t* connection) {
    std::vector<ScreenFact> screens;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
        // The "current" request returns what the server already knows, without probing the
        // hardware again. A failed request yields null, and only that root is skipped.
        auto resources = reply(xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, it.data->root), nullptr));
        if (!resources) continue;
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
        const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());
        const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        for (int i = 0; i < outputCount; ++i) {
            auto info = reply(xcb_randr_get_output_info_reply(
                connection, xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp), nullptr));
            if (!info || info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
            ScreenFact screen;
            // The name in the reply has no terminating zero, so its length must be passed.
            screen.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                               xcb_randr_get_output_info_name_length(info.get()));
            screen.builtIn = isBuiltInOutputName(screen.name);
            const auto* outputModes = xcb_randr_get_output_info_modes(info.get());
            // An output lists only mode ids; the timings are in the screen's shared mode table, so
            // each id is looked up there.
            for (int m = 0; m < xcb_randr_get_output_info_modes_length(info.get()); ++m)
                for (int k = 0; k < modeCount; ++k)
                    if (modes[k].id == outputModes[m] && modeRefresh(modes[k]) > screen.maxRefreshHz)
                        screen.maxRefreshHz = modeRefresh(modes[k]);
            screens.push_back(std::move(screen));
        }
    }
    return screens;
}

}  // namespace

// rfind with position 0 tests only the start of the name, and case counts: "eDP-1" matches, "DP-1"
// does not.
bool isBuiltInOutputName(const std::string& outputName) {
    for (const char* prefix : {"eDP", "LVDS", "DSI"})
        if (outputName.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<ScreenFact> x11ScreenFacts(const std::optional<std::string>& displayName) {
    if (!displayName && !std::getenv("DISPLAY")) return {};
    xcb_connection_t* connection = xcb_connect(displayName ? displayName->c_str() : nullptr, nullptr);
    // xcb_connect returns an object even when it fails, and that object must be disconnected too,
    // so ownership is taken before the error check.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(connection, &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection)) return {};
    auto version = reply(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 3), nullptr));
    if (!version) return {};
    return readScreens(connection);
}

}  // namespace tarnwick
