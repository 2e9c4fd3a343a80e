#include "platform/ProgramLaunch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

#include "platform/ChildSpawn.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {
namespace {

// The child's id, or none when it could not be started.
std::optional<pid_t> start(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = spawnChild(&pid, args[0], &actions, args.data(), /*searchPath=*/true);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return pid;
}

// Waits for the child on a thread of its own, however long it runs.
void reapLater(pid_t pid) {
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

std::optional<std::filesystem::path> findOnPath(std::string_view program) {
    if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
    std::stringstream dirs(Environment::value("PATH", "/usr/local/bin:/usr/bin:/bin"));
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::filesystem::path file = std::filesystem::path(dir) / program;
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0) return file;
    }
    return std::nullopt;
}

bool onPath(std::string_view program) { return findOnPath(program).has_value(); }

bool spawnDetached(const std::vector<std::string>& argv) {
    const auto pid = start(argv);
    if (!pid) return false;
    reapLater(*pid);
    return true;
}

bool spawnAndSettle(const std::vector<std::string>& argv, std::chrono::milliseconds settle) {
    const auto pid = start(argv);
    if (!pid) return false;
    const auto until = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t ended = ::waitpid(*pid, &status, WNOHANG);
        if (ended == *pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reapLater(*pid);
    return true;
}

}  // namespace tarnwick
