#pragma once
// The tile encoder's running counters as the session's live metrics publish
// them. The encoder (a later area) extends them with the summing of its frame
// statistics and hands a copy over.

#include <cstdint>

namespace tarnwick {

struct TilePerformanceCounters {
    int64_t frames = 0;
    int64_t changedFrames = 0;
    int64_t tiles = 0;
    int64_t payloadBytes = 0;
    double encodeMs = 0;
    double encodeMaxMs = 0;
    double serialMs = 0;
    double parallelMs = 0;
    double assembleMs = 0;
    double emitMs = 0;
    int64_t captureSamples = 0;
    int64_t assembleFresh = 0;
    double captureMs = 0;
    double captureMaxMs = 0;
    bool operator==(const TilePerformanceCounters&) const = default;
};

}  // namespace tarnwick
