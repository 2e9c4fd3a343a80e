#include "display/x11/X11DisplayWatchdog.hpp"

#include <fmt/format.h>
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/CategoryLogs.hpp"
#include "platform/CommandLineOptions.hpp"
#include "platform/ProcessIdentity.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick {

namespace {

constexpr uint32_t kPoll = 200000;

// Sleeps until the parent has ended, woken by the kernel through the parent's
// pidfd; false when no pidfd can be had (the caller then looks now and again).
bool waitForParentEnd(int32_t parent) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(parent), 0));
    if (fd < 0) return false;
    // Opened first, checked after: the pidfd is of our parent, not of a reused pid.
    if (isParentAlive(parent)) {
        pollfd ended{fd, POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
    }
    ::close(fd);
    return true;
}

std::vector<std::string> putBackOnDisplay(int32_t parent) {
    // Connected only now: the X server the app used may have gone with it.
    auto server = x11::Server::connect("");
    if (!server) return {};
    std::string unreadable;
    auto lines = x11::putBackScreen(*server, x11::RecordOwnerRule{parent}, &unreadable);
    if (!unreadable.empty()) displayLog().notice("{}", unreadableScreenRecordLine(unreadable, "left as it is"));
    return lines;
}

}  // namespace

std::optional<int32_t> displayWatchdogParent(const std::vector<std::string>& arguments) {
    return processIDAfter(arguments, "--display-watchdog");
}

std::optional<int> displayWatchdogRun(const std::vector<std::string>& arguments, DisplayWatchdogParts parts) {
    const auto parent = displayWatchdogParent(arguments);
    if (!parent) return std::nullopt;
    if (!parts.parentAlive) {
        // Only a real watcher of its own process: the app's terminal ending
        // the app must leave its watcher to put the screen back.
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        parts.parentAlive = isParentAlive;
        if (waitForParentEnd(*parent)) parts.parentAlive = [](int32_t) { return false; };
    }
    if (!parts.sleep)
        parts.sleep = [](uint32_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); };
    if (!parts.putBack) parts.putBack = putBackOnDisplay;
    if (!parts.log) parts.log = [](const std::string& line) { displayLog().notice("{}", line); };
    while (parts.parentAlive(*parent)) parts.sleep(kPoll);
    const std::string after = fmt::format("after Tarnwick (pid {}) ended", *parent);
    for (const auto& step : parts.alsoPutBack)
        for (const auto& what : step(*parent)) parts.log(putBackLine(after, what));
    for (const auto& what : parts.putBack(*parent)) parts.log(putBackLine(after, what));
    return 0;
}

std::string putBackLine(const std::string& after, const std::string& what) {
    return fmt::format("Tarnwick: put back {}: {}", after, what);
}

std::string unreadableScreenRecordLine(const std::string& name, const std::string& done) {
    return fmt::format("Tarnwick: the root window's {} is no record of screen changes this app can read: {}", name,
                       done);
}

}  // namespace tarnwick
