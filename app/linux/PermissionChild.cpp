// The screen-recording reading of a fresh copy: the app's own executable run
// with "--permission-status", its line read from a pipe.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/TarnPermission.hpp"
#include "platform/ChildSpawn.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"

namespace tarnwick::TarnPermissions {

// Gives nullopt when there is no reading: under a test host, without an executable, on a pipe or
// spawn failure, at the time-out, or when the output lacks the entry. Blocks the calling thread
// while it waits for the child.
std::optional<bool> screenRecordingStateFromChild(const std::optional<std::string>& executable, double timeoutSeconds) {
    if (isRunningUnderTestHost() || !executable || executable->empty()) return std::nullopt;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec; dup2 leaves that flag off the copy, so the child keeps the
    // pipe only as its stdout.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string arg0 = *executable, arg1 = "--permission-status";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int rc = spawnChild(&pid, executable->c_str(), &actions, argv);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    // The line is short: it fits the pipe, so the child never waits for us.
    const double deadline = uptimeSeconds() + timeoutSeconds;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (uptimeSeconds() >= deadline) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            ::close(out[0]);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Read only once the child has exited. A non-blocking read ends the loop with 0 at end of file
    // or -1 on an empty pipe, so a write end still open elsewhere cannot hang it.
    std::string text;
    char buffer[256];
    ssize_t n;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    const auto values = parseStatusOutput(text);
    auto found = values.find("screen_recording");
    // The child's exit status plays no part: the printed entry alone decides.
    if (found == values.end()) return std::nullopt;
    return found->second;
}

}  // namespace tarnwick::TarnPermissions
