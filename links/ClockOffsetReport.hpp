#pragma once
// The clock offset between the receiver and this machine, as the heartbeat
// carries it to the receiver.

#include <cstdint>
#include <optional>

#include "platform/Bytes.hpp"

namespace tarnwick {

struct ClockOffsetReport {
    int64_t version = 1;
    double offsetMs = 0;   // receiver minus this machine
    double rttMs = 0;      // median round trip
    double spreadMs = 0;   // residual spread around the fitted line
    int64_t samples = 0;   // samples of the last 60 s
    double ageMs = 0;      // since the report was made
    std::optional<double> driftPpm;

    bool operator==(const ClockOffsetReport&) const = default;

    // The quality gate a report must pass before it is sent.
    bool isUsable() const;

    Bytes toJson() const;
    // Throws JsonError when a required key is missing or of the wrong type.
    static ClockOffsetReport fromJson(ByteView bytes);
};

}  // namespace tarnwick
