#pragma once
// The small status motions: the move used by text swaps, the green ring, the
// red shake and the amber breath, as functions of a counter's progress or of
// time. A counter effect grows its counter by one per play; its progress p is
// the fractional part while the play runs, 0 at rest.

#include <optional>

#include "kit/MotionPatterns.hpp"

namespace tarnwick {

struct TWKitMove {
    std::optional<TWKitTiming> leave;  // absent: nothing moves
    double leaveDistance = 0;
    int delayMilliseconds = 0;
    TWKitTiming arrive{TWKitCurve::out, 0};
    double arriveDistance = 0;
    bool operator==(const TWKitMove&) const = default;

    static TWKitMove standard(TWKitMotionMode mode);
    // For a text whose surrounding buttons leave in `buttonsLeavingMs`.
    static TWKitMove textSwap(TWKitMotionMode mode, int buttonsLeavingMs);
};

// The fractional part of a counter (keeping the sign).
double counterProgress(double value);

TWKitRingAppearance ringAppearance(double p, double spread, TWKitMotionMode mode);
// How long one ring play runs: out curve over min(max(ms, 500), 600) in full,
// inOut 240 ms in reduced, nothing in still.
std::optional<KitAnimation> greenRingAnimation(int milliseconds, TWKitMotionMode mode);

struct ShakeFrame {
    double x = 0;
    double opacity = 1;
    bool operator==(const ShakeFrame&) const = default;
};
// The keyframes 0, −7, 7, −5, 5, −2, 0 at equal steps of progress.
double redShakeOffset(double progress);
ShakeFrame redShake(double p, TWKitMotionMode mode);
// Linear 440 ms in full, inOut 240 ms in reduced, nothing in still.
std::optional<KitAnimation> redShakeAnimation(TWKitMotionMode mode);

// A counter effect: plays when told, samples its progress from the clock.
class CounterMotion {
public:
    void play(std::optional<KitAnimation> animation, double nowMs);
    double value(double nowMs) const { return track_.value(nowMs); }
    double progress(double nowMs) const { return counterProgress(value(nowMs)); }
    bool isMoving(double nowMs) const { return !track_.finished(nowMs); }

private:
    MotionTrack track_ = MotionTrack::at(0);
};

// The amber breath's mask opacity at `elapsedMs` of its loop (35 % … 100 %,
// one breath a second); 1 when it may not run.
double amberBreathOpacity(double elapsedMs, bool pending, const MotionContext& context);

}  // namespace tarnwick
