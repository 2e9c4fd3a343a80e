/*
 * Starts a dbus-daemon that forks into the background, and reads its address and then its process
 * id from the pipe, in that order.
 */
#include "tests/support/PrivateDBus.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace tarnwick::testing {

PrivateDBus::PrivateDBus() {
    FILE* out = ::popen(
        "dbus-daemon --config-file=/usr/share/dbus-1/session.conf --fork --print-address=1 --print-pid=1 2>/dev/null",
        "r");
    if (!out) return;
    char line[512];
    if (std::fgets(line, sizeof line, out)) {
        address_ = line;
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' ')) address_.pop_back();
    }
    // The destructor signals this id, as the daemon outlives the pipe; without a second line pid_
    // stays 0 and nothing is killed.
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
}

PrivateDBus::~PrivateDBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace tarnwick::testing
