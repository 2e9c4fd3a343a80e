#pragma once
// Counts what the video pipeline hands to the wire and the moving tiles it
// defers, between two metrics ticks. Written from send completions, read by the
// metrics tick; every access takes the lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "protocol/TransportDisplayValues.hpp"

namespace tarnwick::ConnectionDiagnostics {

class TransportTelemetry {
public:
    // `startedAt` is the uptime (seconds) at which the first interval begins.
    TransportTelemetry(double bandwidthCapBitsPerSecond, double startedAt);

    // Adds bytes that went to the wire; counts of 0 or less are ignored.
    void addWireBytes(int64_t bytes);
    void addDeferredMovingTiles(int64_t tiles);

    // The interval since the last take, starting a new one; none (and nothing
    // changes) when the time is not finite or no time has passed.
    std::optional<TransportInterval> takeInterval(double now);

private:
    std::mutex lock_;
    const double bandwidthCapBitsPerSecond_;
    double startedAt_;
    int64_t wireBytes_ = 0;
    int64_t deferredMovingTiles_ = 0;
};

}  // namespace tarnwick::ConnectionDiagnostics
