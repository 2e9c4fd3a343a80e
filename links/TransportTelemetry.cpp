#include "links/TransportTelemetry.hpp"

#include <cmath>

namespace tarnwick::ConnectionDiagnostics {

TransportTelemetry::TransportTelemetry(double bandwidthCapBitsPerSecond, double startedAt)
    : bandwidthCapBitsPerSecond_(bandwidthCapBitsPerSecond), startedAt_(startedAt) {}

void TransportTelemetry::addWireBytes(int64_t bytes) {
    if (bytes <= 0) return;
    std::lock_guard guard(lock_);
    wireBytes_ += bytes;
}

void TransportTelemetry::addDeferredMovingTiles(int64_t tiles) {
    if (tiles <= 0) return;
    std::lock_guard guard(lock_);
    deferredMovingTiles_ += tiles;
}

std::optional<TransportInterval> TransportTelemetry::takeInterval(double now) {
    std::lock_guard guard(lock_);
    const double elapsed = now - startedAt_;
    if (!std::isfinite(now) || !std::isfinite(elapsed) || elapsed <= 0) return std::nullopt;
    TransportInterval interval{elapsed, wireBytes_, deferredMovingTiles_, bandwidthCapBitsPerSecond_};
    startedAt_ = now;
    wireBytes_ = 0;
    deferredMovingTiles_ = 0;
    return interval;
}

}  // namespace tarnwick::ConnectionDiagnostics
