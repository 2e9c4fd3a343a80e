/*
 * Starts this same executable again with an option and our pid as arguments, and leaves a detached
 * thread to reap it. True means that the process was started, not that it has done anything yet.
 */
#include "builtin/linux/WatchdogLaunch.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/ChildSpawn.hpp"

namespace tarnwick {

bool launchWatchdogCopy(const std::string& optionName, const std::string& name,
                        const std::function<void(const std::string&)>& log) {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) {
        log(name + " did not start: the app's executable is unknown");
        return false;
    }
    // The argument list needs writable char pointers, so the strings are copied into locals that
    // live until the spawn has returned.
    std::string program = executable.string();
    std::string option = optionName;
    std::string parent = std::to_string(::getpid());
    std::vector<char*> argv{program.data(), option.data(), parent.data(), nullptr};
    pid_t pid = 0;
    // The result is itself the error number, so the log line takes its text from `r` and not from
    // errno.
    const int r = spawnChild(&pid, program.c_str(), nullptr, argv.data());
    if (r != 0) {
        log(name + " did not start: " + std::strerror(r));
        return false;
    }
    // The watchdog ends by itself once its work is done; its status is not needed.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

bool launchIMacOnlyWatchdog(const std::function<void(const std::string&)>& log) {
    return launchWatchdogCopy("--imac-only-watchdog", "[imac-only] watchdog", log);
}

}  // namespace tarnwick
