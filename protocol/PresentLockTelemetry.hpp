#pragma once
// The receiver's present-lock figures from its last few feedback reports,
// condensed over the last two seconds into one summary and one log text. A plain
// value without a lock: its owner (the session's live metrics) serialises access.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/MonitorPresentFeedback.hpp"

namespace tarnwick::ConnectionDiagnostics {

class PresentLockTelemetry {
public:
    static constexpr size_t maxSamples = 8;
    static constexpr double windowSeconds = 2;

    struct Sample {
        MonitorPresentFeedback feedback;
        double at = 0;  // uptime seconds
        bool operator==(const Sample&) const = default;
    };

    struct Summary {
        std::optional<bool> presentLockActive;
        std::optional<double> presentLockActivePercent;
        std::optional<double> phaseJitterStdDevMs;
        std::optional<uint64_t> arrivedNeverPresented;
        bool operator==(const Summary&) const = default;
    };

    // Keeps a report; a time that is not finite or earlier than the newest one is ignored.
    void record(const MonitorPresentFeedback& feedback, double at);
    Summary recentSummary(double now) const;
    // "presentLockActive=yes presentLockActivePercent=75.000 phaseJitterStdDevMs=1.000 arrivedNeverPresented=3"
    static std::string logLine(const Summary& summary);

    const std::vector<Sample>& samples() const { return samples_; }
    void clear() { samples_.clear(); }

private:
    std::vector<Sample> samples_;  // oldest first
};

}  // namespace tarnwick::ConnectionDiagnostics
