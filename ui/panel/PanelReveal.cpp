#include "ui/panel/PanelReveal.hpp"

#include <cmath>

namespace tarnwick {

double panelTimingProgress(const TWKitTiming& timing, double t) {
    if (t <= 0) return 0;
    double length = timing.milliseconds;
    if (timing.curve == TWKitCurve::spring && length <= 740) length = 740;
    if (t >= length) return 1;
    if (timing.curve == TWKitCurve::spring) {
        // Response 0.45 s, damping fraction 0.6.
        const double s = t / 1000;
        return 1 - std::exp(-8.377580409572781 * s) *
                       (std::cos(11.17010721276371 * s) + 0.75 * std::sin(11.17010721276371 * s));
    }
    return easedProgress(timing.curve, t, timing.milliseconds);
}

double panelRevealHeight(const PanelRevealPlan& plan, const PanelRevealClock& clock) {
    const double e = clock.elapsed();
    switch (clock.mode) {
        case TWKitMotionMode::full:
            return clock.folding ? 1 - panelTimingProgress(plan.leave, e) : panelTimingProgress(plan.arrive, e);
        case TWKitMotionMode::reduced: return 1;
        case TWKitMotionMode::still: return clock.folding ? 0 : 1;
    }
    return 1;
}

double panelRevealOpacity(const PanelRevealPlan& plan, const PanelRevealClock& clock) {
    if (clock.mode != TWKitMotionMode::reduced) return panelRevealHeight(plan, clock);
    const double q = easedProgress(TWKitCurve::inOut, clock.elapsed(), 240);
    return clock.folding ? 1 - q : q;
}

double panelFractionHeight(double height, double fraction) { return height * std::max(fraction, 0.0); }

PanelPartPose panelPartReveal(const PanelRevealClock& clock, int delayMilliseconds, double travel) {
    if (clock.mode != TWKitMotionMode::full || clock.folding) return {};
    const double b = easedProgress(TWKitCurve::out, clock.elapsed() - delayMilliseconds, 300);
    return {b, travel * (1 - b)};
}

double panelLineSpacing(double leading, double ascent, double descent) {
    return std::max(0.0, 16 - (leading + ascent + descent));
}

std::optional<TWKitTiming> panelRowAnimation(bool connecting, bool streamedWindow) {
    if (streamedWindow) return std::nullopt;
    return TWKitTiming{TWKitCurve::inOut, connecting ? 200 : 160};
}

double panelModeCrossfade(double elapsedMs, TWKitMotionMode mode) {
    if (mode != TWKitMotionMode::full) return 1;
    return easedProgress(BezierPoints{1.0 / 3, 0, 2.0 / 3, 1}, elapsedMs, kPanelModeCrossfadeMilliseconds);
}

}  // namespace tarnwick
