/*
 * Keeps an append-only file open for as long as the last look found the switch file. poll and
 * check both end in checkLocked, which compares the switch with handle_; lines written while
 * handle_ is null are dropped. The methods that use handle_ take lock_ themselves, and the Locked
 * helpers expect it to be held.
 */
#include "pipeline/FrameTrace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tarnwick {

namespace {

// The trace file for appending, readable by its owner alone: created 0600, an
// older file with wider modes narrowed. None when it cannot be opened.
std::FILE* openPrivateForAppend(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    std::FILE* handle = ::fdopen(fd, "a");
    // Without a stream nothing else owns the descriptor; after success, fclose closes it.
    if (!handle) ::close(fd);
    return handle;
}

}  // namespace

FrameTrace::FrameTrace(std::filesystem::path logsFolder) : logs_(std::move(logsFolder)) {}

FrameTrace::~FrameTrace() {
    std::lock_guard guard(lock_);
    if (handle_) std::fclose(handle_);
}

void FrameTrace::poll(double uptime) {
    std::lock_guard guard(lock_);
    // The negative start value makes the first poll look, and so does an uptime that went
    // backwards.
    if (lastPoll_ >= 0 && uptime >= lastPoll_ && uptime - lastPoll_ < pollIntervalSeconds) return;
    checkLocked(uptime);
}

void FrameTrace::check(double uptime) {
    std::lock_guard guard(lock_);
    checkLocked(uptime);
}

void FrameTrace::checkLocked(double uptime) {
    lastPoll_ = uptime;
    std::error_code error;
    // A failed lookup gives false instead of throwing, and so closes the trace. A failed open
    // leaves handle_ null and is tried again at the next look.
    const bool on = std::filesystem::exists(switchFile(), error);
    if (on && !handle_) {
        handle_ = openPrivateForAppend(traceFile());
    } else if (!on && handle_) {
        std::fclose(handle_);
        handle_ = nullptr;
    }
}

bool FrameTrace::isOpen() const {
    std::lock_guard guard(lock_);
    return handle_ != nullptr;
}

void FrameTrace::appendLocked(std::string_view line) {
    if (!handle_) return;
    std::fwrite(line.data(), 1, line.size(), handle_);
    // Flushing after each line hands it to the system at once, so it survives a crash of the
    // process.
    std::fflush(handle_);
}

void FrameTrace::write(const std::function<std::string()>& make) {
    std::lock_guard guard(lock_);
    // make runs under lock_, so it must not call back into this trace: the mutex is not recursive.
    if (handle_) appendLocked(make());
}

void FrameTrace::write(std::string_view line) {
    std::lock_guard guard(lock_);
    appendLocked(line);
}

}  // namespace tarnwick
