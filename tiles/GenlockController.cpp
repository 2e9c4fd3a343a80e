/*
 * Turns each feedback window into a phase step in milliseconds, kept as nanoseconds within one
 * period. Calm windows probe forward until lateness reveals an edge, then hold the latency just
 * above it. The last step and latency carry over between calls, so windows must arrive in time
 * order.
 */
#include "tiles/GenlockController.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

bool GenlockController::update(int frames, int lateFrames, double p2gMs, double periodMs, double now) {
    if (frames < 4 || !(periodMs > 5 && periodMs < 50)) return false;
    bool changed = false;
    bool recentChange = lastChange >= 0 && now - lastChange < 0.5;

    double period = periodMs * 1'000'000.0;
    // Differences up to one microsecond count as jitter; a larger one is adopted even within the
    // half second in which other windows are ignored.
    if (std::fabs(period - periodNs) > 1'000.0) {
        periodNs = period;
        changed = true;
        if (recentChange) return true;
    } else if (recentChange) {
        return false;
    }

    bool late = p2gMs >= 0.9 * periodMs || static_cast<double>(lateFrames) / frames > 0.05;
    shiftedRun = late ? shiftedRun + 1 : 0;
    if (calmSince == 0) calmSince = now;

    if (late) {
        double step = 0;
        // Lateness right after a forward step from a low latency marks the edge; a 1 ms step is
        // answered with -1.5 ms.
        if (lastStep > 0 && lastP2g > 0 && lastP2g < 0.6 * periodMs) {
            edgeMs = lastP2g;
            step = -(lastStep + 0.5);
        }
        if (shiftedRun >= 2 && now - lastResync >= 1) {
            resyncs += 1;
            lastResync = now;
            lastChange = now;
            calmSince = now;
            changed = true;
            if (edgeMs) marginMs = std::min(marginMs + 0.5, 5.0);
        }
        if (step == 0) {
            lastStep = 0;
        } else {
            phaseNs += step * 1'000'000.0;
            lastChange = now;
            lastStep = step;
            changed = true;
        }
    } else {
        if (now - calmSince >= 10 && marginMs > 0.75) {
            marginMs = std::max(marginMs - 0.25, 0.75);
            calmSince = now;
        }
        double step;
        if (!edgeMs) {
            step = 1;
        } else {
            // With an edge of 4 and a margin of 0.75 the target is 4.75 ms, and latencies from
            // there to 6 ms hold the phase.
            double target = *edgeMs + marginMs;
            if (p2gMs > target + 3.25) {
                step = 1;
            } else if (p2gMs > target + 1.25) {
                step = 0.25;
            } else if (p2gMs < target) {
                step = -0.25;
            } else {
                step = 0;
            }
        }
        if (step != 0) {
            phaseNs += step * 1'000'000.0;
            lastChange = now;
            changed = true;
        }
        lastStep = step;
        lastP2g = p2gMs;
    }

    if (periodNs > 0) {
        // fmod keeps the sign, so a negative phase needs one period added.
        phaseNs = std::fmod(phaseNs, periodNs);
        if (phaseNs < 0) phaseNs += periodNs;
    }
    return changed;
}

}  // namespace tarnwick
