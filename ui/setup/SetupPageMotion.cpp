/*
 * Turns elapsed milliseconds into poses for the parts of a setup page; the current time is passed
 * in, so nothing here reads a clock. A part's pose begins as its arrival frame, and the leaving
 * and going tracks then fade and lift it, so the three may overlap. The setters act only when
 * their flag changes, which lets a caller repeat them on every draw. The success clock and the
 * waiting lift likewise derive their values from the time given.
 */
#include "ui/setup/SetupPageMotion.hpp"

#include <algorithm>
#include <cmath>

#include "kit/KitTokens.hpp"
#include "ui/setup/SetupMotionTiming.hpp"

namespace tarnwick {

SetupPageMotion SetupPageMotion::rest() {
    SetupPageMotion m;
    m.indices = SetupPartIndices{0, 1, 2, 3, 4, 4, 5, true, true, false};
    return m;
}

MotionPose setupArriveFrame(double ms, int index, ArriveRole role, TWKitMotionMode mode) {
    MotionPose pose;
    switch (mode) {
    case TWKitMotionMode::still: return pose;
    case TWKitMotionMode::reduced: pose.opacity = easedProgress(TWKitCurve::inOut, ms, 200); return pose;
    case TWKitMotionMode::full: break;
    }
    const double t = ms - arriveStaggerMilliseconds(index);
    pose.opacity = easedProgress(TWKitCurve::out, t, 220);
    if (role == ArriveRole::part) {
        pose.y = 10 * (1 - SetupWalkMotion::spring(0, t));
    } else {
        // One spring drives both values, keeping growth and rise in step: at s = 0.5 the scale is
        // 0.95 and the offset 4.
        const double s = springProgress(860, t, 0.65, 0.25);
        pose.scale = 0.9 + 0.1 * s;
        pose.y = 8 * (1 - s);
    }
    return pose;
}

void SetupPartMotion::appear(bool playing, TWKitMotionMode mode, double nowMs) {
    if (appeared_) return;
    appeared_ = true;
    // Without a start time `arrivalMs` reports the full length, so the part is drawn already in
    // place.
    if (playing && mode != TWKitMotionMode::still) arrivalStart_ = nowMs;
}

void SetupPartMotion::setLeaving(bool leaving, int index, TWKitMotionMode mode, double nowMs) {
    if (leaving == leaving_) return;
    leaving_ = leaving;
    if (!leaving) return;  // a part that left stays hidden until its key changes
    const SlideRemoval removal = staggeredSlideRemoval(index, mode);
    // The rise is kept because `pose` runs later, when the removal it came from is gone.
    leftRise_ = removal.rise;
    left_.animate(1, nowMs, removal.animation);
}

void SetupPartMotion::setGone(bool gone, TWKitMotionMode mode, double nowMs) {
    if (gone == gone_) return;
    gone_ = gone;
    if (!gone) {
        // Unlike leaving, this resets the track, so a returning part is visible at once.
        going_.set(0, nowMs);
        return;
    }
    const SlideRemoval removal = staggeredSlideRemoval(0, mode);
    goingRise_ = removal.rise;
    going_.animate(1, nowMs, removal.animation);
}

double SetupPartMotion::arrivalMs(double nowMs) const {
    if (!arrivalStart_) return kSetupArrivalMs;
    return std::clamp(nowMs - *arrivalStart_, 0.0, kSetupArrivalMs);
}

MotionPose SetupPartMotion::pose(double nowMs, int index, ArriveRole role, TWKitMotionMode mode) const {
    MotionPose pose = setupArriveFrame(arrivalMs(nowMs), index, role, mode);
    const double left = left_.value(nowMs);
    const double going = going_.value(nowMs);
    // The fades multiply: half left and half gone shows a quarter of the arrival opacity.
    pose.opacity *= (1 - left) * (1 - going);
    pose.y -= leftRise_ * left + goingRise_ * going;
    return pose;
}

bool SetupPartMotion::moving(double nowMs) const {
    // The arrival counts as moving for the whole shared clock, even if this part's own pose has
    // settled sooner.
    return arrivalMs(nowMs) < kSetupArrivalMs || !left_.finished(nowMs) || !going_.finished(nowMs);
}

MotionPose setupSuccessFrame(double ms, TWKitMotionMode mode) {
    if (mode == TWKitMotionMode::still) return MotionPose::identity();
    return MotionPose::ringArrival(std::max(ms, 0.0), mode);
}

void SetupSuccessClock::appear(bool playing, TWKitMotionMode mode, double nowMs) {
    if (appeared_) return;
    appeared_ = true;
    if (!playing || at_ >= end()) return;
    if (mode == TWKitMotionMode::still) {
        at_ = end();
        return;
    }
    runFrom_ = nowMs;
}

double SetupSuccessClock::successMs(double nowMs) const {
    // With a delay of 300 and a start at 0, 500 ms after appearing gives 200. During the delay the
    // result is negative, which `setupSuccessFrame` holds at 0.
    const double clock = runFrom_ ? std::min(at_ + std::max(nowMs - *runFrom_, 0.0), end()) : at_;
    return clock - delay_;
}

bool SetupSuccessClock::moving(double nowMs) const { return runFrom_ && successMs(nowMs) < kSetupSuccessMs; }

double setupWaitingLift(double elapsedMs) {
    constexpr double delay = 1600, leg = 1700;
    if (elapsedMs <= delay) return 0;
    const double legs = (elapsedMs - delay) / leg;
    const double whole = std::floor(legs);
    const double up = easedProgress(TWKitCurve::inOut, (legs - whole) * leg, leg);
    // Even legs rise and odd legs fall: at 4150 ms, legs is 1.5, so the second leg is halfway
    // through its way down.
    return static_cast<long long>(whole) % 2 == 0 ? up : 1 - up;
}

}  // namespace tarnwick
