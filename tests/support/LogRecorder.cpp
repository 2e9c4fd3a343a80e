/*
 * Copies the text of log lines into a list through an observer on the log, set by the constructor
 * and taken out by the destructor. One mutex guards the list.
 */
#include "tests/support/LogRecorder.hpp"

#include "platform/Log.hpp"

namespace tarnwick::testing {

LogRecorder::LogRecorder(std::optional<std::string> category) : category_(std::move(category)) {
    Log::setObserver([this](const std::string& c, LogLevel, const std::string& text) {
        if (category_ && c != *category_) return;
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
    });
}

// The observer holds this, so it has to go before the members do; no earlier observer is put back.
LogRecorder::~LogRecorder() { Log::setObserver({}); }

std::vector<std::string> LogRecorder::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

size_t LogRecorder::count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

void LogRecorder::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace tarnwick::testing
