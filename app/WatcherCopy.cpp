/*
 * Launches the watchdog copy behind a process-wide once flag: callers racing the first wait until
 * its launch call returns, and reported lines are logged as errors.
 */
#include "app/WatcherCopy.hpp"

#include <mutex>

#include "builtin/linux/WatchdogLaunch.hpp"
#include "platform/CategoryLogs.hpp"

namespace tarnwick {

void startWatcherCopyOnce() {
    static std::once_flag started;
    std::call_once(started, [] {
        launchWatchdogCopy("--display-watchdog", "Tarnwick: the display watcher",
                           [](const std::string& line) { displayLog().error("{}", line); });
    });
}

}  // namespace tarnwick
