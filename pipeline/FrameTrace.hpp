#pragma once
// The frame trace: CSV lines of timing events appended to "Tarnwick.trace.csv"
// in the logs folder while the switch file "Tarnwick.trace.on" exists there.
// Writers that handle frames poll the switch at most once a second of uptime;
// a pipeline also looks at it once a second from a timer (check()), so that
// deleting the switch stops the trace within a second on a still screen too.
// One lock orders the lines of every writer; a line is formatted only while the
// trace is open. The trace file is the person's own (0600). Write errors are
// swallowed.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnwick {

class FrameTrace {
public:
    static constexpr double pollIntervalSeconds = 1.0;

    // `logsFolder` is "Library/Logs" under the home folder in the app.
    explicit FrameTrace(std::filesystem::path logsFolder);
    ~FrameTrace();
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    // Opens or closes the trace after the switch file, at most once a second
    // of `uptime` (seconds).
    void poll(double uptime);
    // Opens or closes the trace after the switch file now.
    void check(double uptime);
    bool isOpen() const;
    // Appends the line `make` builds, only while the trace is open.
    void write(const std::function<std::string()>& make);
    void write(std::string_view line);

    std::filesystem::path switchFile() const { return logs_ / "Tarnwick.trace.on"; }
    std::filesystem::path traceFile() const { return logs_ / "Tarnwick.trace.csv"; }

private:
    void checkLocked(double uptime);
    void appendLocked(std::string_view line);

    const std::filesystem::path logs_;
    mutable std::mutex lock_;
    std::FILE* handle_ = nullptr;  // guarded by lock_
    double lastPoll_ = -1;         // guarded by lock_
};

}  // namespace tarnwick
