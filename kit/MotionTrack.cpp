/*
 * Evaluates animations and moves tracks between values, with no timer of its own. The factories
 * fill a KitAnimation, progress() turns elapsed time into a fraction, and MotionTrack::value()
 * blends `from` and `to` by it. animate() samples value() for its new start, so a change in
 * mid-run causes no jump.
 */
#include "kit/MotionTrack.hpp"

namespace tarnwick {

KitAnimation KitAnimation::timing(TWKitTiming t, double delayMs) {
    if (t.curve == TWKitCurve::spring) return spring(0.45, 0.6, delayMs);
    return curve(controlPoints(t.curve), t.milliseconds, delayMs);
}

KitAnimation KitAnimation::curve(BezierPoints points, double durationMs, double delayMs) {
    KitAnimation a;
    a.kind = Kind::curve;
    a.points = points;
    a.durationMs = durationMs;
    a.delayMs = delayMs;
    return a;
}

KitAnimation KitAnimation::spring(double response, double dampingFraction, double delayMs) {
    KitAnimation a;
    a.kind = Kind::spring;
    a.response = response;
    a.damping = dampingFraction;
    // Storing the settle time as the duration lets totalMs(), and through it a track's endMs(),
    // treat a spring like the other kinds.
    a.durationMs = springSettleMilliseconds(response, dampingFraction);
    a.delayMs = delayMs;
    return a;
}

KitAnimation KitAnimation::linear(double durationMs, double delayMs) {
    KitAnimation a;
    a.kind = Kind::linear;
    a.durationMs = durationMs;
    a.delayMs = delayMs;
    return a;
}

double KitAnimation::progress(double elapsedMs) const {
    double t = elapsedMs - delayMs;
    switch (kind) {
        case Kind::curve: return easedProgress(points, t, durationMs);
        case Kind::spring: return springProgress(durationMs, t, response, 1 - damping);
        case Kind::linear:
            if (!(t > 0)) return 0;
            return t >= durationMs ? 1 : t / durationMs;
    }
    return 1;
}

double KitAnimation::totalMs() const { return delayMs + durationMs; }

bool KitAnimation::operator==(const KitAnimation& o) const {
    if (kind != o.kind || delayMs != o.delayMs) return false;
    switch (kind) {
        case Kind::curve:
            return durationMs == o.durationMs && points.x1 == o.points.x1 && points.y1 == o.points.y1 &&
                   points.x2 == o.points.x2 && points.y2 == o.points.y2;
        // The duration is left out because spring() derives it from these two values.
        case Kind::spring: return response == o.response && damping == o.damping;
        case Kind::linear: return durationMs == o.durationMs;
    }
    return false;
}

double MotionTrack::value(double nowMs) const {
    if (!animation) return to;
    // From the end on, the target is returned exactly, whatever remainder a spring's progress may
    // still have.
    if (nowMs >= endMs()) return to;
    return from + (to - from) * animation->progress(nowMs - startMs);
}

void MotionTrack::animate(double target, double nowMs, std::optional<KitAnimation> with) {
    // Must come first, since value() reads the fields overwritten below. A linear 0 to 1 run of
    // 100 ms retargeted at 40 ms starts again from 0.4; the position carries over, the speed does
    // not.
    from = value(nowMs);
    to = target;
    startMs = nowMs;
    animation = with;
}

void MotionTrack::set(double v, double nowMs) {
    from = to = v;
    startMs = nowMs;
    animation.reset();
}

}  // namespace tarnwick
