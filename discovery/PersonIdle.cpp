#include "discovery/PersonIdle.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <systemd/sd-bus.h>

#include "platform/Clock.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {

namespace {

std::optional<double> idleFromX() {
    if (!Environment::isSet("DISPLAY")) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<double> result;
    int event = 0, error = 0;
    if (XScreenSaverQueryExtension(display, &event, &error)) {
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) result = info->idle / 1000.0;
            XFree(info);
        }
    }
    XCloseDisplay(display);
    return result;
}

// logind tells whether the session is idle and since when (monotonic clock).
std::optional<double> idleFromLogind() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return std::nullopt;
    std::optional<double> result;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int idle = 0;
    uint64_t since = 0;
    const char* path = "/org/freedesktop/login1/session/auto";
    const char* iface = "org.freedesktop.login1.Session";
    if (sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path, iface, "IdleHint", &error, 'b', &idle) >= 0 && idle &&
        sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path, iface, "IdleSinceHintMonotonic", &error, 't', &since) >= 0 &&
        since > 0) {
        double seconds = static_cast<double>(uptimeNanoseconds()) / 1e9 - static_cast<double>(since) / 1e6;
        if (seconds >= 0) result = seconds;
    }
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    return result;
}

}  // namespace

PersonIdleSource systemPersonIdle() {
    return []() -> std::optional<double> {
        if (isRunningUnderTestHost()) return std::nullopt;
        if (auto x = idleFromX()) return x;
        return idleFromLogind();
    };
}

}  // namespace tarnwick
