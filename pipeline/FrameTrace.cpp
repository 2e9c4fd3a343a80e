#include "pipeline/FrameTrace.hpp"

#include <system_error>

namespace tarnwick {

FrameTrace::FrameTrace(std::filesystem::path logsFolder) : logs_(std::move(logsFolder)) {}

FrameTrace::~FrameTrace() {
    std::lock_guard guard(lock_);
    if (handle_) std::fclose(handle_);
}

void FrameTrace::poll(double uptime) {
    std::lock_guard guard(lock_);
    if (lastPoll_ >= 0 && uptime >= lastPoll_ && uptime - lastPoll_ < pollIntervalSeconds) return;
    lastPoll_ = uptime;
    std::error_code error;
    const bool on = std::filesystem::exists(switchFile(), error);
    if (on && !handle_) {
        handle_ = std::fopen(traceFile().c_str(), "ae");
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
    std::fflush(handle_);
}

void FrameTrace::write(const std::function<std::string()>& make) {
    std::lock_guard guard(lock_);
    if (handle_) appendLocked(make());
}

void FrameTrace::write(std::string_view line) {
    std::lock_guard guard(lock_);
    appendLocked(line);
}

}  // namespace tarnwick
