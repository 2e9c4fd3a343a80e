#pragma once
// The real `tarnwick` program as a child process of an integration test, with
// its own environment (no test-harness marker), its output in files, and
// waits bounded by real time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// The receiver's control port, where the app dials a receiver unless told otherwise.
inline constexpr uint16_t kControlPort = 54321;

// The tarnwick program this build made.
std::filesystem::path appBinary();

// The receiver peer's screen-size tool this build made.
std::filesystem::path screenSizeTool();

// The display watcher ("--display-watchdog <pid>") the app `app` started, if it runs.
std::optional<pid_t> displayWatcherOf(pid_t app);

class AppProcess {
public:
    // HOME, QT_QPA_PLATFORM=offscreen, TK_LOG_STDERR=1 and the given variables; PATH is kept.
    // With `refuseHardLinks` the kernel refuses the program, and what it
    // starts, every hard link (as a FAT stick or a network share does).
    AppProcess(const std::filesystem::path& home, std::vector<std::string> arguments,
               std::map<std::string, std::string> environment = {},
               const std::filesystem::path& program = appBinary(), bool refuseHardLinks = false);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    std::string standardOutput() const;
    std::string standardError() const;
    // Waits until standard error holds `text`.
    bool waitForError(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Waits until standard output holds `text`; false when the program ends
    // or `limit` passes first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The exit status, or nothing when it still runs after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void terminate();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

}  // namespace tarnwick::testing
