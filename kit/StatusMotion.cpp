/*
 * Computes the small status effects from a progress value or an elapsed time. A caller picks an
 * animation for the mode, hands it to CounterMotion::play(), and feeds the sampled progress to
 * ringAppearance() or redShake(). Still mode yields no animation and a resting frame, so a play is
 * then a no-op. The amber breath uses no counter and loops on elapsed time alone.
 */
#include "kit/StatusMotion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

TWKitMove TWKitMove::standard(TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full: return {TWKitTiming{TWKitCurve::in, 140}, 4, 60, {TWKitCurve::out, 240}, 5};
        case TWKitMotionMode::reduced: return {TWKitTiming{TWKitCurve::inOut, 140}, 0, 60, {TWKitCurve::inOut, 200}, 0};
        case TWKitMotionMode::still: break;
    }
    return {std::nullopt, 0, 0, {TWKitCurve::out, 0}, 0};
}

TWKitMove TWKitMove::textSwap(TWKitMotionMode mode, int b) {
    if (mode == TWKitMotionMode::full) {
        // The arrival waits for the leave time but at most 60 ms: 40 gives a delay of 40, 140
        // gives 60.
        return {TWKitTiming{TWKitCurve::inOut, b}, 0, std::min(b, 60), {TWKitCurve::out, 220}, 4};
    }
    return standard(mode);
}

double counterProgress(double value) { return value - std::trunc(value); }

TWKitRingAppearance ringAppearance(double p, double spread, TWKitMotionMode mode) {
    // Both ends of a play give an invisible ring, so a counter at rest draws nothing. With a
    // spread of 8 and p = 0.5, full mode gives spread 4, reduced keeps 8, and both give opacity
    // 0.275.
    if (mode == TWKitMotionMode::still || !(p > 0 && p < 1)) return {};
    return {mode == TWKitMotionMode::full ? spread * p : spread, (1 - p) * 0.55};
}

std::optional<KitAnimation> greenRingAnimation(int milliseconds, TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full:
            return KitAnimation::timing({TWKitCurve::out, std::min(std::max(milliseconds, 500), 600)});
        case TWKitMotionMode::reduced: return KitAnimation::timing({TWKitCurve::inOut, 240});
        case TWKitMotionMode::still: break;
    }
    return std::nullopt;
}

double redShakeOffset(double p) {
    static constexpr double keys[] = {0, -7, 7, -5, 5, -2, 0};
    double u = p > 0 ? 6 * std::min(p, 1.0) : 0;
    // Seven keys make six segments. Capping k at 5 lets p = 1 end on the last key without reading
    // past it; p = 0.25 gives u = 1.5, halfway from -7 to 7, so 0.
    int k = std::min(static_cast<int>(u), 5);
    return keys[k] + (u - k) * (keys[k + 1] - keys[k]);
}

ShakeFrame redShake(double p, TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full: return {redShakeOffset(p), 1};
        case TWKitMotionMode::reduced:
            // Half a sine wave: the opacity dips to 0.6 at p = 0.5 and is back at 1 when the play
            // ends.
            return {0, p > 0 ? 1 - 0.4 * std::sin(std::numbers::pi * std::min(p, 1.0)) : 1};
        case TWKitMotionMode::still: break;
    }
    return {};
}

std::optional<KitAnimation> redShakeAnimation(TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full: return KitAnimation::linear(440);
        case TWKitMotionMode::reduced: return KitAnimation::timing({TWKitCurve::inOut, 240});
        case TWKitMotionMode::still: break;
    }
    return std::nullopt;
}

void CounterMotion::play(std::optional<KitAnimation> animation, double nowMs) {
    if (!animation) return;
    // A new play starts from the whole number the last one reached.
    double base = std::floor(track_.value(nowMs) + 1e-9);
    // Without this reset animate() would start from the value in mid-run. A replay at 2.4 goes
    // back to 2 and runs to 3, so its progress starts at 0 again.
    track_.set(base, nowMs);
    track_.animate(base + 1, nowMs, animation);
}

double amberBreathOpacity(double elapsedMs, bool pending, const MotionContext& context) {
    if (!pending || context.reduceMotion || context.streamedWindow || !context.loopsAllowed) return 1;
    // Each half second has its own curve: the first rises from 0.35 to 1, the second falls back to
    // 0.35, so the loop joins without a jump.
    double phase = std::fmod(std::max(elapsedMs, 0.0), 1000);
    if (phase < 500) return 0.35 + 0.65 * easedProgress(BezierPoints{0.42, 0, 0.71, 0.5}, phase, 500);
    return 1 - 0.65 * easedProgress(BezierPoints{0.29, 0.5, 0.58, 1.0}, phase - 500, 500);
}

}  // namespace tarnwick
