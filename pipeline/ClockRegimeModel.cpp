/*
 * Sorts the steps between display times into grid steps, slips and odd ones, and draws a verdict
 * from their share. The phase lock works on the same kind of times but keeps separate state. Both
 * measure against the previous time, so times have to be fed in order.
 */
#include "pipeline/ClockRegimeModel.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/core.h>

namespace tarnwick::TarnClockRegime {

namespace {
constexpr double framePeriodMs = 16.666666666666668;
constexpr double subGridMs = 4.166666666666667;
constexpr double longSlipMs = 29.166666666666668;
constexpr double tolerance = 0.4;
constexpr double slipMemoryMs = 60000;

void forgetOldSlips(std::vector<double>& times, double now) {
    std::erase_if(times, [now](double t) { return t < now - slipMemoryMs; });
}
}  // namespace

void Regime::observe(double x) {
    if (!anchorMs) anchorMs = x;
    frames += 1;
    // One 60 Hz frame is four sub-grid steps, so frames on the grid stay in one phase and a slip
    // changes it: 12.5 ms after the anchor gives k = 3.
    const auto k = static_cast<long long>(std::round((x - *anchorMs) / subGridMs));
    phases[static_cast<size_t>(k & 3)] += 1;
    if (lastMs) {
        const double d = x - *lastMs;
        // A repeated or backward time still counts as a frame and in its phase, but not as a step.
        if (d > 0) {
            forgetOldSlips(slipTimesMs, x);
            if (std::fabs(d - 12.5) < tolerance) {
                steps125 += 1;
                slipTimesMs.push_back(x);
                forgetOldSlips(slipTimesMs, x);
            } else if (std::fabs(d - longSlipMs) < tolerance) {
                steps292 += 1;
                slipTimesMs.push_back(x);
                forgetOldSlips(slipTimesMs, x);
            } else {
                // Whole multiples count as on the grid, so missed frames are no slip: 33.5 ms
                // gives n = 2 and adds about 0.17 ms of drift.
                const double n = std::round(d / framePeriodMs);
                if (n >= 1 && std::fabs(d - n * framePeriodMs) < tolerance) {
                    phaseDriftMs += d - n * framePeriodMs;
                } else {
                    odd += 1;
                }
            }
        }
    }
    lastMs = x;
}

Verdict Regime::verdict() const {
    if (frames < 30) return Verdict::unknown;
    // Small errors that never count as slips can still add up to a drift, which is judged only
    // over a span of at least 5 s.
    if (lastMs && anchorMs && *lastMs - *anchorMs >= 5000 && std::fabs(phaseDriftMs) > 4) return Verdict::slipping;
    // N frames have N - 1 steps. Of 600 frames, 12 slips give 0.02003 and mean slipping, 2 give
    // 0.0033 and mean jumpy, 1 stays steady.
    const double r = double(steps125 + steps292) / double(frames - 1);
    if (r >= 0.02) return Verdict::slipping;
    if (r >= 0.003) return Verdict::jumpy;
    return Verdict::steady;
}

std::string Regime::summary() const {
    return fmt::format("{}: {} frames, 12.5 ms steps {}, 29.2 ms steps {}, odd {}, phases {}/{}/{}/{}",
                       toString(verdict()), frames, steps125, steps292, odd, phases[0], phases[1], phases[2],
                       phases[3]);
}

double PhaseLock::correct(double x) {
    if (!std::isfinite(x)) return 0;
    double result = 0;
    if (lastDisplayMs && x - *lastDisplayMs > 0) {
        const double d = x - *lastDisplayMs;
        const double n = std::max(1.0, std::round(d / framePeriodMs));
        const double e = (d - n * framePeriodMs) * 1000;
        integralMicroseconds = std::clamp(integralMicroseconds + e, -16000.0, 16000.0);
        // The offset already applied is subtracted, so only the change is returned. From zero, a
        // step 100 µs too long gives -(10 + 100) = -110; an exact step after it gives -100 + 110 =
        // 10.
        const double c = std::clamp(-(0.1 * e + integralMicroseconds) - offsetMicroseconds, -200.0, 200.0);
        offsetMicroseconds += c;
        lastCorrectionMicroseconds = c;
        result = c;
    }
    lastDisplayMs = x;
    return result;
}

int copyAheadDepth(Verdict verdict) {
    switch (verdict) {
        case Verdict::steady: return 3;
        case Verdict::jumpy: return 2;
        case Verdict::slipping: return 1;
        case Verdict::unknown: return 2;
    }
    return 2;
}

}  // namespace tarnwick::TarnClockRegime
