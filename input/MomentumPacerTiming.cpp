#include "input/MomentumPacerTiming.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"

namespace tarnwick {

namespace {

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<uint64_t> HighPrecisionFrameTimer::tick() {
    const uint64_t now = clock();
    std::optional<uint64_t> interval;
    if (previous) {
        interval = now > *previous ? now - *previous : 0;
        intervalsNanoseconds.push_back(*interval);
        trimOldest(intervalsNanoseconds);
    }
    previous = now;
    return interval;
}

std::unique_ptr<HighPrecisionFrameLog> HighPrecisionFrameLog::open(const std::filesystem::path& file,
                                                                   std::string& error) {
    if (file.has_parent_path() && !HomePaths::ensureDirectory(file.parent_path())) {
        error = "the folder " + file.parent_path().string() + " cannot be made";
        return nullptr;
    }
    std::FILE* handle = std::fopen(file.c_str(), "w");
    if (!handle) {
        error = "the file " + file.string() + " cannot be opened";
        return nullptr;
    }
    std::fputs("timestamp_ns\n", handle);
    std::fflush(handle);
    return std::unique_ptr<HighPrecisionFrameLog>(new HighPrecisionFrameLog(handle));
}

HighPrecisionFrameLog::~HighPrecisionFrameLog() { std::fclose(handle_); }

void HighPrecisionFrameLog::write(uint64_t nanoseconds) {
    std::lock_guard guard(lock_);
    lastTimestamp_ = std::max(nanoseconds, lastTimestamp_ + 1);
    std::fprintf(handle_, "%llu\n", static_cast<unsigned long long>(lastTimestamp_));
    std::fflush(handle_);
}

void MomentumPacerTiming::record(uint64_t hostTime, double ticksPerSecond) {
    if (!(ticksPerSecond > 0)) return;
    if (previousHostTime) {
        if (hostTime < *previousHostTime) return;
        intervals.push_back(double(hostTime - *previousHostTime) / ticksPerSecond);
        trimOldest(intervals);
    }
    previousHostTime = hostTime;
}

std::optional<double> MomentumPacerTiming::recentMean() const {
    if (intervals.size() < 3) return std::nullopt;
    const auto n = intervals.size();
    return (intervals[n - 1] + intervals[n - 2] + intervals[n - 3]) / 3.0;
}

std::string MomentumPacerTiming::toJson() const { return nlohmann::json{{"intervals", intervals}}.dump(); }

std::optional<MomentumPacerTiming> MomentumPacerTiming::fromJson(const std::string& text) {
    return readJsonRecord(text, [](const JsonObjectReader& o) {
        MomentumPacerTiming timing;
        timing.intervals = o.requiredArray<double>("intervals");
        return timing;
    });
}

bool MomentumPacerTiming::write(const std::filesystem::path& file, std::string& error) const {
    if (HomePaths::writeFileAtomically(file, toJson())) return true;
    error = "the file cannot be written";
    return false;
}

std::filesystem::path MomentumPacerTiming::defaultFileURL() {
    std::error_code ignored;
    const auto here = std::filesystem::current_path(ignored);
    const std::string chosen = trimmed(Environment::value("TK_MOMENTUM_TIMINGS"));
    if (!chosen.empty()) return chosen.front() == '/' ? std::filesystem::path(chosen) : here / chosen;
    if (!here.empty() && ::access(here.c_str(), W_OK) == 0) return here / "results" / "hitching-timings.json";
    return HomePaths::logs() / "hitching-timings.json";
}

}  // namespace tarnwick
