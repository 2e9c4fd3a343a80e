/*
 * Asks logind for an inhibitor lock over a connection that is opened and closed within the one
 * call, so the lock rests on the returned descriptor alone, which the caller has to close.
 */
#include "session/linux/LogindInhibit.hpp"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include "session/linux/SystemBus.hpp"

namespace tarnwick {

int takeLogindInhibitor(const std::string& busAddress, const LogindInhibitRequest& request, std::string& refusal) {
    sd_bus* bus = openSystemBus(busAddress);
    if (!bus) {
        refusal = "no system bus";
        return -1;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                                     request.what.c_str(), "Tarnwick", request.why.c_str(), request.mode.c_str());
    int received = -1;
    if (r >= 0 && sd_bus_message_read(reply, "h", &received) >= 0 && received >= 0) {
        // Releasing the reply closes its descriptor and would end the lock with it, so the caller
        // gets a duplicate; starting at 3 keeps it off the standard streams.
        fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);  // the message owns its descriptor
    } else {
        refusal = error.message ? error.message : "logind did not answer";
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return fd;
}

}  // namespace tarnwick
