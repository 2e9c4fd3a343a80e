/*
 * Sorts the gaps between display ticks into whole-frame steps, slips and irregular ones, and
 * derives a regime from the share of quarter slips. Each tick is judged against the time and phase
 * left by the one before, so ticks must arrive in time order.
 */
#include "display/VDClockMonitor.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tarnwick {

double hostMillisecondsPerTick() { return 1e-6; }

void VDClockMonitor::recordTick(double t) {
    ticks += 1;
    if (!lastMs) {
        phaseCounts[static_cast<size_t>(phase)] += 1;
    } else if (const double delta = t - *lastMs; delta > 0) {
        steps += 1;
        // A gap of 12.5 ms gives k = 3, which advances the phase by three and counts a quarter
        // slip; 33.33 ms gives k = 8, two whole frames, and leaves the phase alone.
        const double k = std::round(delta / kQuarter);  // halves away from zero
        if (k < 1 || std::fabs(delta - k * kQuarter) > 0.4) {
            // An irregular gap still counts in steps, so it dilutes the slip share, but phase and
            // histogram stay untouched.
            irregular += 1;
        } else {
            const int c = static_cast<int>(std::fmod(k, 4.0));
            if (c == 0) {
                wholeSteps += 1;
            } else {
                phase = (phase + c) % 4;
                if (c == 2) coarseSlips += 1;
                else quarterSlips += 1;
            }
            phaseCounts[static_cast<size_t>(phase)] += 1;
        }
    }
    lastMs = t;
    if (!timingAnchor.machTimeAnchor) {
        timingAnchor.machTimeAnchor = static_cast<uint64_t>(std::max(0.0, t / hostMillisecondsPerTick()));
    }
    timingAnchor.priorPhase = phase;
    using State = VirtualDisplayClock::RegimeWatchdog::State;
    if (steps < 30) timingAnchor.regimeState = State::unknown;
    else if (double(quarterSlips) / double(steps) >= 0.02) timingAnchor.regimeState = State::slipping;
    else timingAnchor.regimeState = State::steady;
}

std::string VDClockMonitor::summary() const {
    const char* state;
    if (ticks < 30) state = "unknown";
    else if (steps < 1) state = "steady";
    else {
        const double share = double(quarterSlips) / double(steps);
        // The middle band is told apart only here; recordTick files it under steady.
        state = share >= 0.02 ? "slipping" : share >= 0.003 ? "jumpy" : "steady";
    }
    return fmt::format("{}: {} ticks, {} steps, {} quarter slips, {} whole, {} coarse, {} irregular, phases {}/{}/{}/{}",
                       state, ticks, steps, quarterSlips, wholeSteps, coarseSlips, irregular, phaseCounts[0],
                       phaseCounts[1], phaseCounts[2], phaseCounts[3]);
}

}  // namespace tarnwick
