/*
 * Computes the pop's scale from elapsed time alone; the object remembers only when the last pop
 * began.
 */
#include "ui/home/HomePageIconPop.hpp"

#include <cmath>

namespace tarnwick {

double PageIconPop::scale(TWKitMotionMode mode, double elapsedMs) {
    if (mode != TWKitMotionMode::full || elapsedMs >= kDurationMs) return 1.0;
    if (elapsedMs <= 0) return kSmallest;
    // ζω₀, ω₀√(1 − ζ²) and ζ / √(1 − ζ²) for ω₀ = 5π rad/s and ζ = 0.45.
    constexpr double decay = 7.068583470577034, turn = 14.027659738770366, ratio = 0.5039032598602687;
    const double t = elapsedMs / 1000.0;
    // At t = 0 the bracket is 1 - 1 = 0, which gives 0.78; as the exponential dies away the scale
    // nears 1.
    return kSmallest +
           (1 - kSmallest) * (1 - std::exp(-decay * t) * (std::cos(turn * t) + ratio * std::sin(turn * t)));
}

void PageIconPop::selectionChanged(bool selected, TWKitMotionMode mode, double nowMs) {
    // Losing the selection does not stop a running pop; being selected again restarts it.
    if (!selected || mode != TWKitMotionMode::full) return;
    played_ = true;
    start_ = nowMs;
}

double PageIconPop::scaleAt(TWKitMotionMode mode, double nowMs) const {
    // Before the first pop the full duration is passed, which yields 1.0.
    return scale(mode, played_ ? nowMs - start_ : kDurationMs);
}

}  // namespace tarnwick
