#pragma once
// One clock row of the daily clock log: what the pipeline saw of the virtual
// display's clock over one observation period.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct HealthClockEvent {
    double time = 0;  // seconds since 1970 (UTC): picks the day file
    std::string sessionID;
    std::string verdict;  // "steady", "jumpy", "slipping" or "unknown"
    double spanSeconds = 0;
    int64_t frames = 0;
    int64_t steps125 = 0;
    int64_t steps292 = 0;
    int64_t odd = 0;
    std::vector<int64_t> phases;
    std::optional<double> driftPpm;
    std::optional<double> cadenceJitterMs;
    bool operator==(const HealthClockEvent&) const = default;
};

}  // namespace tarnwick
