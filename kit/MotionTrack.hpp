#pragma once
// One animated number as a pure function of time: where it came from, where it
// is going, when it started and how it eases. Models keep their target in `to`
// while the track runs; widgets sample value(now) from the motion clock.

#include <optional>

#include "kit/KitTokens.hpp"

namespace tarnwick {

// What a toolkit animation would be: a timing curve, a spring or a linear run,
// with an optional delay. Times in milliseconds.
struct KitAnimation {
    enum class Kind { curve, spring, linear };
    Kind kind = Kind::linear;
    BezierPoints points{0, 0, 1, 1};
    double durationMs = 0;   // curve and linear
    double response = 0;     // spring, seconds
    double damping = 1;      // spring, damping fraction
    double delayMs = 0;

    // The animation of a kit timing: the `spring` curve is the spring of response
    // 0.45 s and damping 0.6 whatever the milliseconds.
    static KitAnimation timing(TWKitTiming timing, double delayMs = 0);
    static KitAnimation curve(BezierPoints points, double durationMs, double delayMs = 0);
    static KitAnimation spring(double response, double dampingFraction, double delayMs = 0);
    static KitAnimation linear(double durationMs, double delayMs = 0);

    // Progress 0...1 (a spring may overshoot) at `elapsedMs` since the animation was started.
    double progress(double elapsedMs) const;
    // Delay plus duration (for a spring, its settle time).
    double totalMs() const;

    bool operator==(const KitAnimation& other) const;
};

struct MotionTrack {
    double from = 0;
    double to = 0;
    double startMs = 0;
    std::optional<KitAnimation> animation;  // absent: `to` at once

    static MotionTrack at(double value) { return {value, value, 0, std::nullopt}; }

    double value(double nowMs) const;
    bool finished(double nowMs) const { return nowMs >= endMs(); }
    double endMs() const { return animation ? startMs + animation->totalMs() : startMs; }

    // Continues from where the track is at `nowMs` towards `target`.
    void animate(double target, double nowMs, std::optional<KitAnimation> with);
    // Jumps to `value`, without animation.
    void set(double value, double nowMs);
};

}  // namespace tarnwick
