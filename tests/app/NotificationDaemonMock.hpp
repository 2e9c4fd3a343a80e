#pragma once
// python3-dbusmock's notification daemon on a private session bus, for the
// app's notices in tests; it logs every call it receives.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

// python3-dbusmock's notification daemon on `address`, logging what it receives.
class NotificationDaemon {
public:
    NotificationDaemon(const std::string& address, const std::filesystem::path& log) : log_(log) {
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

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

}  // namespace tarnwick::testing
