#pragma once
// The daily health and clock logs: "health-YYYY-MM-DD.csv" with one row per
// session and second, and "clock-YYYY-MM-DD.csv" with one row per clock
// measurement window, by the UTC date of each row's own time. Every call
// returns at once; rows collect on the log's serial queue and reach the disk
// every five seconds and when a session ends. A day file stops at its size
// limit, and a sweep keeps about a week of files within a total size. The 300
// latest samples of all sessions stay in memory for the health graph.
//
// All state lives on the log's queue; callers may be on any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/HealthSample.hpp"

namespace tarnwick {

class DispatchQueue;
class DispatchTimer;

class HealthLog : public std::enable_shared_from_this<HealthLog> {
public:
    static constexpr size_t ringLength = 300;
    static constexpr double flushPeriod = 5.0;
    static constexpr uint64_t sizeLimit = 52'428'800;  // per day file, and for the folder
    static constexpr double retentionSeconds = 604'800;

    struct Options {
        std::filesystem::path directory;
        std::shared_ptr<DispatchQueue> queue;  // serial; owns every field
        std::function<double()> wallNow;  // seconds since 1970, for the sweep
        bool startsFlushTimer = true;
        uint64_t dailyLimit = sizeLimit;
        uint64_t totalLimit = sizeLimit;
    };
    static std::shared_ptr<HealthLog> make(Options options);
    ~HealthLog();

    void appendSample(const HealthSample& sample);
    void appendClockEvent(const HealthClockEvent& event);
    // Forgets the session's last second, flushes, then runs `completion` on the log's queue.
    void endSession(const std::string& healthSessionID, std::function<void()> completion = {});
    // The latest samples, oldest first, handed to `done` on the log's queue.
    void samples(std::function<void(std::vector<HealthSample>)> done);

    // The CSV texts, exposed for the graph export and for checks.
    static const char* healthHeader();
    static const char* clockHeader();
    static std::string healthRow(const HealthSample& sample);
    static std::string clockRow(const HealthClockEvent& event);
    static std::string dayKey(double secondsSince1970);

private:
    explicit HealthLog(Options options);
    void accept(const HealthSample& sample);
    void addPending(std::map<std::string, std::string>& pending, const std::string& day, const std::string& row,
                    size_t headerSize);
    void flush();
    bool writePending(std::map<std::string, std::string>& pending, const char* prefix, const char* header,
                      std::string& error);
    bool sweep(std::string& error);

    Options options_;
    std::map<std::string, std::string> pending_;
    std::map<std::string, std::string> pendingClock_;
    std::vector<HealthSample> ring_;
    std::map<std::string, int64_t> lastSecond_;
    std::unique_ptr<DispatchTimer> timer_;
};

}  // namespace tarnwick
