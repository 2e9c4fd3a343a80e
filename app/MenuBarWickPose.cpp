/*
 * Computes the plant's pose from the elapsed milliseconds alone, keeping no state between calls.
 * make() first tests whether the motion is over and then returns the exact resting pose; before
 * that it blends the pose from Bézier curves and, when growing, a spring. The span constants must
 * match the delays inside make(), or the last frame would jump.
 */
#include "app/MenuBarWickPose.hpp"

#include <cmath>

#include "kit/KitTokens.hpp"

namespace tarnwick {
namespace {

// Growing ends when the second leaf's spring settles, 320 + 740 = 1060 ms; shrinking ends with the
// second leaf's fold, 80 + 260 = 340 ms.
constexpr double kGrowMs = 1060;
constexpr double kShrinkMs = 340;
constexpr double kReducedMs = 240;

// A timing curve over `span` ms after `delay` ms: 0 before, 1 after.
double curve(double t, double span, double delay, double x1, double y1, double x2, double y2) {
    const double x = t - delay;
    if (x <= 0) return 0;
    if (x >= span) return 1;
    return bezierTimingValue(x / span, x1, y1, x2, y2);
}
double inOut(double t, double span, double delay = 0) { return curve(t, span, delay, 0.42, 0, 0.58, 1); }
double easeIn(double t, double span, double delay = 0) { return curve(t, span, delay, 0.55, 0, 0.85, 0.35); }

// The kit's spring of response 0.45 s and damping fraction 0.6, settled at 740 ms.
double spring(double ms) {
    if (ms <= 0) return 0;
    if (ms >= 740) return 1;
    const double s = ms / 1000;
    // The undamped rate is 2π / 0.45 = 13.96 per second; times 0.6 it gives the decay 8.38, times
    // 0.8 the swing 11.17, and 0.6 / 0.8 is the 0.75. The value overshoots to about 1.09 near 281
    // ms.
    return 1 - std::exp(-8.377580409572781 * s) * (std::cos(11.17010721276371 * s) + 0.75 * std::sin(11.17010721276371 * s));
}

}  // namespace

MenuBarWickPose MenuBarWickPose::rest(bool grown) {
    return grown ? MenuBarWickPose{1, 1, 0, 1, 0, 1} : MenuBarWickPose{};
}

double MenuBarWickPose::duration(bool grown, bool reduceMotion) {
    if (reduceMotion) return kReducedMs;
    return grown ? kGrowMs : kShrinkMs;
}

MenuBarWickPose MenuBarWickPose::make(bool grown, WickMotionMode mode, double t) {
    const bool atRest = (mode == WickMotionMode::full && t >= (grown ? kGrowMs : kShrinkMs)) ||
                        (mode == WickMotionMode::reduced && t >= kReducedMs) ||
                        (mode == WickMotionMode::still && t >= 0);
    if (atRest) return rest(grown);
    if (mode == WickMotionMode::reduced) {
        double p = inOut(t, kReducedMs);
        if (!grown) p = 1 - p;
        return {0.45 + 0.55 * p, 1, 0, 1, 0, p};
    }
    if (grown) {
        const double r = inOut(t, 300, 100);
        MenuBarWickPose pose;
        pose.firstLeaf = spring(t - 160);
        pose.secondLeaf = spring(t - 320);
        // The turn follows the spring from -25 degrees to 0 and swings slightly past it on the
        // overshoot.
        pose.firstLeafTurn = -25 * (1 - pose.firstLeaf);
        pose.secondLeafTurn = 25 * (1 - pose.secondLeaf);
        pose.opacity = 0.45 + 0.55 * r;
        pose.leavesOpacity = 1;
        return pose;
    }
    if (t <= 0) return rest(true);
    return {1 - 0.55 * inOut(t, 300), 1 - easeIn(t, 260), 0, 1 - easeIn(t, 260, 80), 0, 1};
}

MenuBarWickPose MenuBarWickPose::animated(bool grown, bool reduceMotion, double elapsedMs) {
    return make(grown, reduceMotion ? WickMotionMode::reduced : WickMotionMode::full, elapsedMs);
}

}  // namespace tarnwick
