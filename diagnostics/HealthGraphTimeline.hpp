#pragma once
// The health graph's data: the last five minutes of one session's health
// samples laid on 301 one-second slots (index 300 is the current second), each
// second without a report repeating the last reading, and the runs of three or
// more silent seconds after a report marked as outages. HealthGraphMemo keeps
// the latest grid so that redraws and the export of the same snapshot share it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "session/HealthSample.hpp"

namespace tarnwick {

struct HealthGraphTimeline {
    static constexpr int slotCount = 301;
    static constexpr int shortestOutage = 3;

    struct Slot {
        std::optional<double> frames;        // frames shown per second
        std::optional<double> steady;        // percent on time, 0 to 100
        std::optional<double> milliseconds;  // median delay to the panel
        bool operator==(const Slot&) const = default;
    };
    enum class Metric { frames, steady, milliseconds };
    static constexpr Metric allMetrics[] = {Metric::frames, Metric::steady, Metric::milliseconds};

    // A half-open range of slot indices; `upper` can be 301.
    struct Outage {
        int lower = 0;
        int upper = 0;
        bool operator==(const Outage&) const = default;
    };

    std::vector<Slot> secondSlots;  // one per second, 301 once built (Qt keeps "slots" as a keyword)
    std::vector<Outage> outages;
    bool operator==(const HealthGraphTimeline&) const = default;

    // `now` in seconds since 1970. Samples of other sessions, before the
    // window or after `now` are left out.
    static HealthGraphTimeline build(const std::vector<HealthSample>& samples, const std::string& sessionID,
                                     double now);
    static std::optional<double> value(const Slot& slot, Metric metric);
};

// One remembered grid: asked again with the same session, moment, sample count
// and last sample time, it answers without building anew. Main thread only.
class HealthGraphMemo {
public:
    const HealthGraphTimeline& timeline(const std::vector<HealthSample>& samples, const std::string& sessionID,
                                        double now);
    size_t builds() const { return builds_; }

private:
    struct Key {
        std::string sessionID;
        double now = 0;
        size_t sampleCount = 0;
        std::optional<double> lastSampleTime;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    HealthGraphTimeline timeline_;
    size_t builds_ = 0;
};

}  // namespace tarnwick
