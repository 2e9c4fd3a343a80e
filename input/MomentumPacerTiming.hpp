#pragma once
// What the momentum pacer keeps about the refresh it paces against: a
// nanosecond tick timer, a per-refresh time stamp log ("timestamp_ns", then
// one strictly rising number a line) and the tick intervals written as
// {"intervals":[…]} (seconds) when pacing stops. Plain values, kept under
// the pacer's lock; only the frame log locks for itself.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Keeps at most `limit` entries: past it, the oldest go until `keep` remain.
template <class T>
void trimOldest(std::vector<T>& values, size_t limit = 200000, size_t keep = 180000) {
    if (values.size() > limit) values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(keep));
}

struct HighPrecisionFrameTimer {
    std::function<uint64_t()> clock;  // nanoseconds
    std::optional<uint64_t> previous;
    std::vector<uint64_t> intervalsNanoseconds;

    // The interval since the last tick (0 when the clock went back); none at the first.
    std::optional<uint64_t> tick();
};

class HighPrecisionFrameLog {
public:
    // Makes the folder and a fresh file with its header; none with `error` set when it cannot.
    static std::unique_ptr<HighPrecisionFrameLog> open(const std::filesystem::path& file, std::string& error);
    ~HighPrecisionFrameLog();
    HighPrecisionFrameLog(const HighPrecisionFrameLog&) = delete;
    HighPrecisionFrameLog& operator=(const HighPrecisionFrameLog&) = delete;

    // Writes the larger of `nanoseconds` and the last value + 1. Any thread.
    void write(uint64_t nanoseconds);

private:
    explicit HighPrecisionFrameLog(std::FILE* handle) : handle_(handle) {}
    std::mutex lock_;
    std::FILE* handle_;            // guarded by lock_
    uint64_t lastTimestamp_ = 0;   // guarded by lock_
};

struct MomentumPacerTiming {
    std::vector<double> intervals;  // seconds, oldest first
    std::optional<uint64_t> previousHostTime;

    void record(uint64_t hostTime, double ticksPerSecond);
    // The mean of the last three intervals; none with fewer.
    std::optional<double> recentMean() const;
    std::string toJson() const;
    static std::optional<MomentumPacerTiming> fromJson(const std::string& text);
    // Writes the file atomically (folders made); false with `error` set when it cannot.
    bool write(const std::filesystem::path& file, std::string& error) const;
    // TK_MOMENTUM_TIMINGS (trimmed; relative to the current folder), else
    // "results/hitching-timings.json" in a writable current folder, else the logs folder's.
    static std::filesystem::path defaultFileURL();
    bool operator==(const MomentumPacerTiming&) const = default;
};

}  // namespace tarnwick
