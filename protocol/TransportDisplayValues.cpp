/*
 * Turns one interval's byte and tile counts into display texts.
 */
#include "protocol/TransportDisplayValues.hpp"

#include <fmt/format.h>

namespace tarnwick::ConnectionDiagnostics {

TransportDisplayValues::TransportDisplayValues(int64_t wireBytes, int64_t deferredMovingTiles, double seconds, double cap) {
    // Needs a non-zero interval. For example, 1,250,000,000 bytes in 1 s gives "10.00"; under a
    // 20e9 cap that is "20.0" and "50" percent.
    const double bitsPerSecond = double(wireBytes) * 8 / seconds;
    wireGbps = fmt::format("{:.2f}", bitsPerSecond / 1e9);
    if (cap > 0) {
        capGbps = fmt::format("{:.1f}", cap / 1e9);
        capPercent = fmt::format("{:.0f}", bitsPerSecond / cap * 100);
        deferredTilesPerSecond = fmt::format("{:.0f}", double(deferredMovingTiles) / seconds);
    }
}

}  // namespace tarnwick::ConnectionDiagnostics
