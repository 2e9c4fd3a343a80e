#include "display/x11/X11DisplayWatchdog.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/CategoryLogs.hpp"
#include "platform/CommandLineOptions.hpp"
#include "platform/ProcessIdentity.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick {

namespace {

constexpr uint32_t kPoll = 200000;

std::vector<std::string> putBackOnDisplay(int32_t parent) {
    // Connected only now: the X server the app used may have gone with it.
    auto server = x11::Server::connect("");
    if (!server) return {};
    return x11::putBackScreen(*server, x11::RecordOwnerRule{parent});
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
    }
    if (!parts.sleep)
        parts.sleep = [](uint32_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); };
    if (!parts.putBack) parts.putBack = putBackOnDisplay;
    if (!parts.log) parts.log = [](const std::string& line) { displayLog().notice("{}", line); };
    while (parts.parentAlive(*parent)) parts.sleep(kPoll);
    const std::string after = fmt::format("after Tarnwick (pid {}) ended", *parent);
    for (const auto& what : parts.putBack(*parent)) parts.log(putBackLine(after, what));
    return 0;
}

std::string putBackLine(const std::string& after, const std::string& what) {
    return fmt::format("Tarnwick: put back {}: {}", after, what);
}

}  // namespace tarnwick
