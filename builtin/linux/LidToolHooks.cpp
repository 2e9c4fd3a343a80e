#include "builtin/linux/LidToolHooks.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ChildSpawn.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"

namespace tarnwick {

namespace {

// A started tool, reaped by a thread of its own when it ends. The reaper
// first waits for the end without reaping, so that the pid stays the tool's
// (a zombie) until `ended` is set under the lock; `terminate` signals only
// under that lock, so it never reaches a process that took the pid over.
class ToolProcess {
public:
    explicit ToolProcess(pid_t pid) : pid_(pid) {
        std::thread([self = this->state_, pid] {
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
            std::lock_guard lock(self->mutex);
            self->ended = true;
            int status = 0;
            if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) self->exitStatus = WEXITSTATUS(status);
        }).detach();
    }
    bool isRunning() const {
        std::lock_guard lock(state_->mutex);
        return !state_->ended;
    }
    std::optional<int> exitStatus() const {
        std::lock_guard lock(state_->mutex);
        return state_->exitStatus;
    }
    void terminate() const {
        std::lock_guard lock(state_->mutex);
        if (!state_->ended) ::kill(pid_, SIGTERM);
    }

private:
    struct State {
        std::mutex mutex;
        bool ended = false;  // guarded by mutex; the pid is reaped only once it is set
        std::optional<int> exitStatus;  // guarded by mutex; set as the pid is reaped, when it exited by itself
    };
    pid_t pid_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The tool gets standard input, output and error and nothing else of the
// app's: no descriptor the app left without close-on-exec (its lock, sockets,
// the X connection) reaches it.
std::shared_ptr<ToolProcess> start(const std::filesystem::path& tool, std::vector<std::string> args,
                                   const std::filesystem::path& log,
                                   const std::function<void(const std::string&)>& writeLine) {
    HomePaths::ensureDirectory(log.parent_path());
    std::string program = tool.string();
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int r = spawnChild(&pid, program.c_str(), &actions, argv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        writeLine(std::string("[lid] the lid watch did not start: ") + std::strerror(r));
        return nullptr;
    }
    return std::make_shared<ToolProcess>(pid);
}

void touch(const std::filesystem::path& file) {
    HomePaths::ensureDirectory(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    ::futimens(fd, nullptr);
    ::close(fd);
}

}  // namespace

std::optional<std::filesystem::path> lidToolBeside(const std::filesystem::path& executable) {
    const auto folder = executable.parent_path();
    for (const auto& tool : {folder / "tarnwick-lidwatch", folder.parent_path() / "libexec" / "tarnwick" / "tarnwick-lidwatch"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(tool, ec) && ::access(tool.c_str(), X_OK) == 0) return tool;
    }
    return std::nullopt;
}

LidToolPaths LidToolPaths::standard() {
    LidToolPaths paths;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) paths.tool = lidToolBeside(self);
    paths.heartbeat = HomePaths::applicationSupport() / "lid-hold";
    paths.log = HomePaths::logs() / "lid-watch.log";
    return paths;
}

LidClamshellWatch::Hooks lidToolHooks(const LidToolPaths& paths, std::function<bool()> enabled,
                                      std::shared_ptr<DispatchQueue> mainQueue,
                                      std::function<void(const std::string&)> log) {
    LidClamshellWatch::Hooks h;
    h.available = [tool = paths.tool] {
        return !isRunningUnderTestHost() && tool && ::access(tool->c_str(), X_OK) == 0;
    };
    h.enabled = std::move(enabled);
    h.launch = [paths, log]() -> std::shared_ptr<LidWatchProcess> {
        if (!paths.tool) return nullptr;
        auto process = start(*paths.tool,
                             {"--parent", std::to_string(::getpid()), "--heartbeat", paths.heartbeat.string(), "--log",
                              paths.log.string()},
                             paths.log, log);
        if (!process) return nullptr;
        auto watch = std::make_shared<LidWatchProcess>();
        watch->isRunning = [process] { return process->isRunning(); };
        watch->terminate = [process] { process->terminate(); };
        watch->exitStatus = [process] { return process->exitStatus(); };
        return watch;
    };
    h.beat = [file = paths.heartbeat] { touch(file); };
    h.clearBeat = [file = paths.heartbeat] {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    };
    h.allowSleep = [paths, log] {
        if (paths.tool) start(*paths.tool, {"--allow-sleep", "--log", paths.log.string()}, paths.log, log);
    };
    h.every = [mainQueue](double seconds, std::function<void()> action) -> std::shared_ptr<void> {
        if (!mainQueue) return nullptr;
        auto timer = std::make_shared<DispatchTimer>(mainQueue);
        timer->scheduleRepeating(seconds, seconds, std::move(action));
        return timer;
    };
    h.log = std::move(log);
    return h;
}

}  // namespace tarnwick
