#pragma once
// One per-second health row of a streaming session and one clock measurement
// window of the video pipeline, as the health log writes them. Plain values;
// an absent figure is an empty column.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/HealthClockEvent.hpp"

namespace tarnwick {

struct HealthSample {
    double time = 0;  // seconds since 1970 (UTC): picks the day file and the one-second slot
    std::string sessionID;  // the session's health id, new at each connect
    int64_t framesSent = 0;
    std::optional<int64_t> framesShown;
    std::optional<int64_t> onTimePercent;
    std::optional<double> panelP50Ms;
    std::optional<double> panelP90Ms;
    std::optional<double> linkMBps;
    std::optional<double> encoderMs;
    std::optional<int64_t> droppedFrames;
    std::optional<std::string> presentMode;
    std::optional<bool> deepColour;
    bool operator==(const HealthSample&) const = default;
};


}  // namespace tarnwick
