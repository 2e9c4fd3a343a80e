/*
 * Tells how long the person has been idle by asking the X server first and logind second. Each
 * gives seconds or nothing, and an idle time of 0 from X still counts as an answer, so logind is
 * asked only when X gives none. The X handle lives as long as the returned source, while each
 * logind question opens and releases its own bus connection.
 */
#include "discovery/PersonIdle.hpp"

#include <systemd/sd-bus.h>

#include <memory>

#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

// The screen saver extension's idle time over the process's shared connection
// to $DISPLAY.
std::optional<double> idleFromX(x11::ServerHandle& display) {
    if (!Environment::isSet("DISPLAY")) return std::nullopt;
    auto server = display.get();
    if (!server) return std::nullopt;
    auto idle = server->idleMilliseconds();
    if (!idle) return std::nullopt;
    return static_cast<double>(*idle) / 1000.0;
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
    // The start time is read only when the hint is set, so a session in use gives nothing, not 0.
    if (sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path, iface, "IdleHint", &error, 'b', &idle) >= 0 && idle &&
        sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path, iface, "IdleSinceHintMonotonic", &error, 't', &since) >= 0 &&
        since > 0) {
        // Nanoseconds meet microseconds here: an uptime of 100 s and a start of 40,000,000 give 60
        // s.
        double seconds = static_cast<double>(uptimeNanoseconds()) / 1e9 - static_cast<double>(since) / 1e6;
        if (seconds >= 0) result = seconds;
    }
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    return result;
}

}  // namespace

PersonIdleSource systemPersonIdle() {
    // Shared because std::function needs a copyable callable; copies of the source use the same
    // handle.
    auto display = std::make_shared<x11::ServerHandle>(std::string());
    return [display]() -> std::optional<double> {
        if (isRunningUnderTestHost()) return std::nullopt;
        if (auto x = idleFromX(*display)) return x;
        return idleFromLogind();
    };
}

}  // namespace tarnwick
