#pragma once
// The session's one-second tick over its live figures: the frames the
// pipeline sent in the last second, the tile counters taken since the last
// tick, the live metrics' expiry and publication, the transport figures of
// the interval since the last tick, and the shown figures
// announced to the session's observers only when they changed.

#include <cstdint>
#include <functional>
#include <optional>

#include "protocol/SessionLiveMetrics.hpp"
#include "session/HealthSample.hpp"

namespace tarnwick {

struct SessionShownFigures {
    std::optional<int> shownFPS;
    std::optional<int> cadencePercent;
    std::optional<double> glassMs;
    std::optional<double> inputLatencyMs;
    bool operator==(const SessionShownFigures&) const = default;
    static SessionShownFigures fromMetrics(const SessionLiveMetrics& metrics);
};

struct SessionTickState {
    int64_t framesSentAtLastTick = 0;
    SessionShownFigures announcedFigures;
};

struct SessionTickInputs {
    int64_t sentFrames = 0;  // the pipeline's count, 0 without one
    std::optional<TilePerformanceCounters> tilePerformance;  // taken and reset; none without a pipeline
    double now = 0;
    // What went on the wire since the last tick; none without a pipeline.
    std::optional<ConnectionDiagnostics::TransportInterval> transport;
};

// Steps the tick; runs `announce` when the shown figures changed. Answers the
// frames sent in the last second.
int64_t runSessionTick(SessionLiveMetrics& metrics, SessionTickState& state, const SessionTickInputs& inputs,
                       const std::function<void()>& announce);

// The health row of a streaming tick: the frames sent in the last second, the
// latest feedback window's shown rate, on-time share and panel time, and the
// mean encode time of the counters the tick took (none without frames).
HealthSample sessionHealthRow(const SessionLiveMetrics& metrics, const std::optional<TilePerformanceCounters>& counters,
                              int64_t sentInLastSecond, double wallNow, const std::string& healthSessionID);

}  // namespace tarnwick
