#pragma once
// One interval of what the video pipeline put on the wire, and the texts the
// live metrics show for it. The counting object itself lives with the links
// (links/TransportTelemetry.hpp); these two plain values sit here so that the
// session's live metrics can use them.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::ConnectionDiagnostics {

struct TransportInterval {
    double seconds = 0;
    int64_t wireBytes = 0;
    int64_t deferredMovingTiles = 0;
    double bandwidthCapBitsPerSecond = 0;
    bool operator==(const TransportInterval&) const = default;
};

struct TransportDisplayValues {
    std::string wireGbps;
    std::optional<std::string> capGbps;
    std::optional<std::string> capPercent;
    std::optional<std::string> deferredTilesPerSecond;

    TransportDisplayValues() = default;
    // Formats one interval: the wire rate always; the cap, the share of it in use
    // and the deferred-tile rate only when a cap is in force.
    TransportDisplayValues(int64_t wireBytes, int64_t deferredMovingTiles, double seconds, double bandwidthCapBitsPerSecond);
    explicit TransportDisplayValues(const TransportInterval& interval)
        : TransportDisplayValues(interval.wireBytes, interval.deferredMovingTiles, interval.seconds, interval.bandwidthCapBitsPerSecond) {}

    bool operator==(const TransportDisplayValues&) const = default;
};

}  // namespace tarnwick::ConnectionDiagnostics
