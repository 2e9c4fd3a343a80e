/*
 * Answers whether the screen is locked, asking afresh on each call. The reader first finds a login
 * session at logind and reads its LockedHint; when that gives no answer it asks the X screen
 * saver, and with neither it reports unlocked. Both questions open a connection and close it
 * again, so nothing but the sources is kept between calls.
 */
#include "session/linux/ScreenLockReader.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/Environment.hpp"
#include "session/linux/SystemBus.hpp"

namespace tarnwick {

namespace {

constexpr const char* logind = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

// The object path a manager call answers; none when it fails.
template <class... Args>
std::optional<std::string> sessionPath(sd_bus* bus, const char* method, const char* types, Args... args) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> path;
    if (sd_bus_call_method(bus, logind, managerPath, managerInterface, method, &error, &reply, types, args...) >= 0) {
        const char* text = nullptr;
        // text points into the reply, so it is copied before the reply is released.
        if (sd_bus_message_read(reply, "o", &text) >= 0 && text) path = text;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return path;
}

}  // namespace

std::optional<bool> logindSessionLocked(const ScreenLockSources& sources) {
    Bus bus(openSystemBus(sources.systemBusAddress));
    if (!bus) return std::nullopt;
    std::optional<std::string> path;
    // A given session ID is final: if logind does not know it, there is no answer and this
    // process's own session is not tried. Otherwise the process's session comes first, then
    // XDG_SESSION_ID, which helps where logind ties the process to no session.
    if (sources.sessionID) {
        path = sessionPath(bus.get(), "GetSession", "s", sources.sessionID->c_str());
    } else {
        path = sessionPath(bus.get(), "GetSessionByPID", "u", uint32_t(::getpid()));
        if (!path)
            if (auto id = Environment::get("XDG_SESSION_ID"); id && !id->empty())
                path = sessionPath(bus.get(), "GetSession", "s", id->c_str());
    }
    if (!path) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus stores a boolean as an int, so a bool here would be overrun.
    int locked = 0;
    const int r = sd_bus_get_property_trivial(bus.get(), logind, path->c_str(), "org.freedesktop.login1.Session",
                                              "LockedHint", &error, 'b', &locked);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return locked != 0;
}

std::optional<bool> xScreenSaverOn(const std::string& xDisplay) {
    int screenNumber = 0;
    xcb_connection_t* x = xcb_connect(xDisplay.empty() ? nullptr : xDisplay.c_str(), &screenNumber);
    if (!x || xcb_connection_has_error(x)) {
        if (x) xcb_disconnect(x);
        return std::nullopt;
    }
    std::optional<bool> on;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(x));
    // Steps to the screen the display name picks: for ":0.1" screenNumber is 1 and one step is
    // made. If the screens run out, rem is 0 and the query is skipped.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    const auto* saver = xcb_get_extension_data(x, &xcb_screensaver_id);
    if (it.rem && saver && saver->present) {
        auto* reply = xcb_screensaver_query_info_reply(x, xcb_screensaver_query_info(x, it.data->root), nullptr);
        if (reply) on = reply->state == XCB_SCREENSAVER_STATE_ON;
        std::free(reply);
    }
    xcb_disconnect(x);
    return on;
}

std::function<bool()> makeScreenLockReader(ScreenLockSources sources) {
    return [sources = std::move(sources)] {
        // An unlocked answer from logind is final too; the X screen saver is asked only when
        // logind gave none.
        if (auto locked = logindSessionLocked(sources)) return *locked;
        return xScreenSaverOn(sources.xDisplay).value_or(false);
    };
}

}  // namespace tarnwick
