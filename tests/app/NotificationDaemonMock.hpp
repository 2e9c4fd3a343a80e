#pragma once
// python3-dbusmock's notification daemon on a private session bus, for the
// app's notices in tests; it logs every call it receives.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

// The mock daemon on `address` signals that the person chose `action` on
// notice `id` (as the daemon itself, through the mock's EmitSignal).
inline bool invokeNoticeAction(const std::string& address, uint32_t id, const char* action) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                     "org.freedesktop.DBus.Mock", "EmitSignal", &error, nullptr, "sssav",
                                     "org.freedesktop.Notifications", "ActionInvoked", "us", 2, "u", id, "s", action);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

// python3-dbusmock's notification daemon on `address`, logging what it receives.
class NotificationDaemon {
public:
    NotificationDaemon(const std::string& address, const std::filesystem::path& log) : address_(address), log_(log) {
        std::string env = "DBUS_SESSION_BUS_ADDRESS=" + address;
        std::vector<std::string> args{kPython, "-m", "dbusmock", "--template", "notification_daemon", "-l", log.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {env.data(), nullptr};
        if (::posix_spawn(&pid_, kPython, nullptr, nullptr, argv.data(), envp) != 0) pid_ = -1;
    }
    ~NotificationDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    std::string calls() const { return readFile(log_); }
    // The daemon reports that the person chose `action` on notice `id`.
    bool invoke(uint32_t id, const char* action) const { return invokeNoticeAction(address_, id, action); }

private:
    std::string address_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

}  // namespace tarnwick::testing
