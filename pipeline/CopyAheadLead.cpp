/*
 * Moves the lead in small steps within its limits, judging each report by the ratio of glass time
 * to refresh period. A change blocks further ones for half a second.
 */
#include "pipeline/CopyAheadLead.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {
constexpr double holdSeconds = 0.5;
constexpr double onTimeAfterSeconds = 10;
constexpr double stepUpMs = 0.5;
constexpr double stepDownMs = 0.25;
}  // namespace

void CopyAheadLead::reset(double base) {
    baseMs = leadMs = std::clamp(base, minimumMs, maximumMs);
    lastLateAt = lastChange = -1;
}

void CopyAheadLead::follow(double base) {
    if (std::isnan(base) || std::isnan(baseMs) || baseMs != base) reset(base);
}

bool CopyAheadLead::adapt(std::optional<double> glassMs, double refreshMs, double now) {
    if (!glassMs || !std::isfinite(refreshMs) || refreshMs <= 1 || refreshMs >= 50) return false;
    const bool held = lastChange >= 0 && now - lastChange < holdSeconds;
    double next = leadMs;
    // At a refresh of 16.67 ms, a report above 25 ms is late and one below about 18.3 ms is on
    // time; between the two the lead stays.
    if (*glassMs > 1.5 * refreshMs) {
        // Noted even during the hold, so that every late report restarts the ten seconds on time
        // needed for a step down.
        lastLateAt = now;
        if (held) return false;
        next = std::min(leadMs + stepUpMs, maximumMs);
    } else {
        if (held) return false;
        if (*glassMs < 1.1 * refreshMs && (lastLateAt < 0 || now - lastLateAt >= onTimeAfterSeconds))
            next = std::max(leadMs - stepDownMs, minimumMs);
    }
    if (next == leadMs) return false;
    leadMs = next;
    lastChange = now;
    return true;
}

}  // namespace tarnwick
