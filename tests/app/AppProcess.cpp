/*
 * Starts a program as a child process with an environment built from scratch and its output sent
 * to two files, then lets a test poll those files and the child's exit. The constructor launches
 * by one of two routes, and both leave the child's id in `pid_`. `waitForExit` reaps the child and
 * stores its result in `status_`, which the destructor and `terminate` check before they send a
 * signal.
 */
#include "tests/app/AppProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/support/BuildTree.hpp"
#include "tests/support/RefuseHardLinks.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

std::filesystem::path appBinary() { return inBuild("app/tarnwick"); }

std::filesystem::path screenSizeTool() { return inBuild("tests/peer/tarnwick-screen-size"); }

std::optional<pid_t> displayWatcherOf(pid_t app) {
    // The `--` keeps pgrep from reading the pattern as an option, and the closing `$` stops
    // process 12 from matching a watcher of 123.
    const std::string found = commandOutput("pgrep -f -- '--display-watchdog " + std::to_string(app) + "$'");
    if (found.empty()) return std::nullopt;
    return pid_t(std::stoi(found));
}

namespace {
std::atomic<int> counter{0};
}

AppProcess::AppProcess(const std::filesystem::path& home, std::vector<std::string> arguments,
                       std::map<std::string, std::string> environment, const std::filesystem::path& program,
                       bool refuseHardLinks) {
    // Together with the process id, this keeps output files apart when several instances share one
    // `home`.
    const int n = counter++;
    out_ = home / ("out-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".txt");
    err_ = home / ("err-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".txt");
    // `try_emplace` leaves a caller's value in place, so a test passing QT_QPA_PLATFORM=xcb gets
    // xcb, not offscreen.
    environment.try_emplace("HOME", home.string());
    environment.try_emplace("QT_QPA_PLATFORM", "offscreen");
    environment.try_emplace("XDG_RUNTIME_DIR", home.string());
    environment.try_emplace("TK_LOG_STDERR", "1");  // the whole log on standard error, where the tests read it
    if (const char* path = std::getenv("PATH")) environment.try_emplace("PATH", path);
    std::vector<std::string> env;
    for (auto& [k, v] : environment) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once `env` is full, since growing the vector could move the strings
    // and leave them dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (refuseHardLinks) {
        // A child of its own first: the refusal cannot be undone in this process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // Failures in the child show up as exit codes: 126 for the output files, 125 for the
            // refusal, 127 for the exec. `started()` is still true in these cases.
            if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
            if (!tarnwick::testing::refuseHardLinks()) ::_exit(125);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid > 0) pid_ = pid;
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // On failure `pid_` stays -1, so `started()` is false and `waitForExit` returns nothing at
    // once.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

AppProcess::~AppProcess() {
    // Once `status_` is set the child has been reaped and its id may belong to another process, so
    // it must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string AppProcess::standardOutput() const { return readFile(out_); }
std::string AppProcess::standardError() const { return readFile(err_); }

bool AppProcess::waitForError(const std::string& text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (standardError().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last read catches text that arrived during the final sleep.
    return standardError().find(text) != std::string::npos;
}

bool AppProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // `waitForExit` doubles as the pause between reads and ends the loop early when the program
    // exits.
    while (standardOutput().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           !waitForExit(std::chrono::milliseconds(20))) {
    }
    return standardOutput().find(text) != std::string::npos;
}

std::optional<int> AppProcess::waitForExit(std::chrono::milliseconds limit) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Death by a signal is reported as in a shell: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void AppProcess::terminate() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
    // A program still running after the default limit is left to the destructor's SIGKILL.
    waitForExit();
}

}  // namespace tarnwick::testing
