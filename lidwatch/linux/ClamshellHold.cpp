/*
 * Keeps a closed lid from suspending the machine by holding a logind inhibitor lock, and reads the
 * power source from UPower over the same system bus connection. The lock lasts while the
 * descriptor in lock_ is open, so closing it allows sleep again. Until open has succeeded, the
 * other two calls report failure.
 */
#include "lidwatch/linux/ClamshellHold.hpp"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::lidwatch {

ClamshellHold::~ClamshellHold() {
    if (lock_ >= 0) ::close(lock_);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool ClamshellHold::open() {
    if (bus_) return true;
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return false;
    }
    return true;
}

int ClamshellHold::setClamshellSleepDisabled(int disabled) {
    if (!bus_) return ENOTCONN;
    if (!disabled) {
        if (lock_ >= 0) ::close(lock_);
        lock_ = -1;
        return 0;
    }
    // Taking a second lock would overwrite lock_ and leave the first descriptor open.
    if (lock_ >= 0) return 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                               "handle-lid-switch", "Tarnwick", "streaming to the iMac with the lid closed", "block");
    sd_bus_error_free(&error);
    int fd = -1;
    if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
    if (r >= 0) {
        // The descriptor read from the reply belongs to the message and closes with it, so a
        // duplicate is kept. Close-on-exec stops a program started later from holding the lock on.
        lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (lock_ < 0) r = -errno;
    }
    sd_bus_message_unref(reply);
    return r < 0 ? -r : 0;
}

Power ClamshellHold::power() {
    if (!bus_) return Power::unreadable;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int onBattery = 0;
    const int r = sd_bus_get_property_trivial(bus_, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                              "org.freedesktop.UPower", "OnBattery", &error, 'b', &onBattery);
    sd_bus_error_free(&error);
    // A failed UPower read lands here, and lidDecide does not hold on an unreadable source.
    if (r < 0) return Power::unreadable;
    return onBattery ? Power::battery : Power::ac;
}

}  // namespace tarnwick::lidwatch
