/*
 * Holds the kit's motions as small state machines that are given the time and sample tracks, with
 * no timer of their own. An event such as setShown, setOn or appear starts tracks at nowMs,
 * frame(nowMs) reads the values to paint, and isMoving(nowMs) tells whether more frames are
 * needed. The motion mode decides how much moves: full runs everything, reduced mostly keeps the
 * fades, and still shows the end state at once. Pass the same clock to all calls on one object,
 * since start times are kept between them.
 */
#include "kit/MotionPatterns.hpp"

#include <algorithm>

namespace tarnwick {

namespace {
// The toolkit's default animation, used where a plan leaves the closing height open.
const KitAnimation defaultAnimation = KitAnimation::spring(0.55, 1.0);
// Used for fading in and out; its total time also sets when a reduced close unmounts.
const KitAnimation reducedFade = KitAnimation::timing({TWKitCurve::inOut, 160});
}  // namespace

// The closing height and fade share curve and length, so the space does not collapse before the
// text has gone.
PresencePlan PresencePlan::hint() {
    PresencePlan plan;
    plan.openHeight = KitAnimation::timing({TWKitCurve::inOut, 240});
    plan.openFade = {TWKitCurve::out, 240};
    plan.closeFade = {TWKitCurve::in, 160};
    plan.closeHeight = KitAnimation::timing({TWKitCurve::in, 160});
    return plan;
}

PresenceMotion::PresenceMotion(bool isShown, PresencePlan plan)
    : plan_(std::move(plan)),
      shown_(isShown),
      height_(MotionTrack::at(isShown ? 1 : 0)),
      opacity_(MotionTrack::at(isShown ? 1 : 0)),
      mounted_(isShown) {}

// Showing mounts at once, so the content exists while it opens. Hiding in full or reduced mode
// leaves it mounted and records a completion that unmounts it later.
void PresenceMotion::setShown(bool shown, TWKitMotionMode mode, double nowMs) {
    // Settles a close that is already due before the state changes. Without this, a finished
    // reduced close would leave the height at 1, and a later full opening would have no height
    // left to animate.
    complete(nowMs);
    shown_ = shown;
    int g = ++generation_;
    double target = shown ? 1 : 0;
    if (shown) mounted_ = true;
    // Drops a pending unmount: if a close due at 160 is reversed at 100, the content must not
    // vanish at 160.
    completion_.reset();
    switch (mode) {
        case TWKitMotionMode::still:
            height_.set(target, nowMs);
            opacity_.set(target, nowMs);
            mounted_ = shown;
            return;
        case TWKitMotionMode::reduced:
            if (shown) height_.set(1, nowMs);
            opacity_.animate(target, nowMs, reducedFade);
            // The height stays full during the fade, so nothing shifts while the content is
            // visible; the `true` makes complete() drop it to 0 afterwards.
            if (!shown) completion_ = Completion{g, nowMs + reducedFade.totalMs(), true};
            return;
        case TWKitMotionMode::full: break;
    }
    if (shown) {
        if (plan_.openHeight) height_.animate(1, nowMs, plan_.openHeight);
        else height_.set(1, nowMs);
        opacity_.animate(1, nowMs, KitAnimation::timing(plan_.openFade, plan_.openFadeDelayMilliseconds));
        return;
    }
    opacity_.animate(0, nowMs, KitAnimation::timing(plan_.closeFade));
    KitAnimation close = plan_.closeHeight.value_or(defaultAnimation);
    // The plan's delay replaces any delay the closing animation carries itself.
    close.delayMs = plan_.closeHeightDelayMilliseconds;
    height_.animate(0, nowMs, close);
    // The unmount follows the height, not the fade, so a closing fade that lasts longer than the
    // height is cut off.
    completion_ = Completion{g, nowMs + close.totalMs(), false};
}

// Nothing calls this on a timer; it runs from setShown() and frame(). An unmount therefore happens
// at the first of these calls at or after its due time.
void PresenceMotion::complete(double nowMs) {
    if (!completion_ || nowMs < completion_->atMs) return;
    if (completion_->generation == generation_) {
        if (completion_->dropHeight) height_.set(0, nowMs);
        mounted_ = false;
    }
    completion_.reset();
}

PresenceFrame PresenceMotion::frame(double nowMs) {
    // Done before reading, so the frame at the due time already reports the content as unmounted.
    complete(nowMs);
    // The height is clamped because a spring can overshoot, which would make the space negative or
    // larger than its content.
    return {std::clamp(height_.value(nowMs), 0.0, 1.0), opacity_.value(nowMs), mounted_};
}

bool PresenceMotion::isMoving(double nowMs) const {
    // A pending completion counts as moving; otherwise the caller could stop asking for frames
    // before the one that unmounts.
    return !height_.finished(nowMs) || !opacity_.finished(nowMs) || completion_.has_value();
}

double fractionHeight(double fraction, double naturalHeight) {
    // Zero, negative and NaN fractions all give 0, and anything above 1 gives the natural height.
    double f = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    return f * naturalHeight;
}

PressScale pressedScale(bool pressed, bool reduceMotion, bool streamedWindow) {
    if (pressed && !reduceMotion && !streamedWindow) return {0.95, 0.93};
    return {1, 1};
}

// The press is a quick 90 ms ease, the release a bouncy spring. The conditions match pressedScale,
// which stays at 1 in the cases where this returns no animation.
std::optional<KitAnimation> pressAnimation(bool pressedNow, bool reduceMotion, bool streamedWindow) {
    if (reduceMotion || streamedWindow) return std::nullopt;
    if (pressedNow) return KitAnimation::timing({TWKitCurve::out, 90});
    return KitAnimation::spring(0.45, 0.6);
}

namespace SpringSwitchGeometry {
double knobWidth(bool pressedActive) { return pressedActive ? 20 : 16; }
// When on, the right edge is held at 30.5: offset 14.5 at width 16, 10.5 at width 20. When off,
// the left edge is held at 1.5, so a pressed knob grows inwards on both sides.
double knobOffset(bool isOn, double knobWidth) { return isOn ? 30.5 - knobWidth : 1.5; }
std::optional<KitAnimation> trackAnimation(TWKitMotionMode mode) {
    // Unlike the knob's animations, the track's also runs in reduced mode.
    if (mode == TWKitMotionMode::still) return std::nullopt;
    return KitAnimation::timing({TWKitCurve::inOut, 160});
}
std::optional<KitAnimation> knobWidthAnimation(TWKitMotionMode mode) {
    if (mode != TWKitMotionMode::full) return std::nullopt;
    return KitAnimation::timing({TWKitCurve::out, 140});
}
std::optional<KitAnimation> knobOffsetAnimation(TWKitMotionMode mode) {
    if (mode != TWKitMotionMode::full) return std::nullopt;
    return KitAnimation::spring(0.3, 0.8);
}
}  // namespace SpringSwitchGeometry

SpringSwitchMotion::SpringSwitchMotion(bool isOn)
    : on_(isOn),
      track_(MotionTrack::at(isOn ? 1 : 0)),
      knobWidth_(MotionTrack::at(SpringSwitchGeometry::knobWidth(false))),
      knobOffset_(MotionTrack::at(SpringSwitchGeometry::knobOffset(isOn, SpringSwitchGeometry::knobWidth(false)))) {}

void SpringSwitchMotion::setOn(bool on, TWKitMotionMode mode, double nowMs) {
    using namespace SpringSwitchGeometry;
    on_ = on;
    track_.animate(on ? 1 : 0, nowMs, trackAnimation(mode));
    // Uses the width for the current press state, so switching on while pressed aims at 10.5
    // rather than 14.5.
    knobOffset_.animate(knobOffset(on, knobWidth(pressedActive_)), nowMs, knobOffsetAnimation(mode));
}

void SpringSwitchMotion::setPressed(bool pressed, TWKitMotionMode mode, double nowMs) {
    using namespace SpringSwitchGeometry;
    // Pressing shows only in full motion (reduce motion and streamed windows keep the knob).
    pressedActive_ = pressed && mode == TWKitMotionMode::full;
    knobWidth_.animate(knobWidth(pressedActive_), nowMs, knobWidthAnimation(mode));
    // Takes the width's animation, not the offset's spring: with the same curve and length, a
    // resting knob that is on keeps its right edge still as it widens.
    knobOffset_.animate(knobOffset(on_, knobWidth(pressedActive_)), nowMs, knobWidthAnimation(mode));
}

SpringSwitchMotion::Frame SpringSwitchMotion::frame(double nowMs) const {
    return {track_.value(nowMs), knobWidth_.value(nowMs), knobOffset_.value(nowMs)};
}

bool SpringSwitchMotion::isMoving(double nowMs) const {
    return !track_.finished(nowMs) || !knobWidth_.finished(nowMs) || !knobOffset_.finished(nowMs);
}

ArriveSpec arriveSpec(ArriveRole role) {
    if (role == ArriveRole::drawing) return {0.9, 8, 0.65, 0.75};
    return {1.0, 10, 0.45, 0.6};
}

// Index 3 waits 165 ms; from index 9 on, the wait stays at 495 ms so that long lists do not lag.
// Negative indices count as 0.
int arriveStaggerMilliseconds(int index) { return std::min(std::max(index, 0), 9) * 55; }

const MotionPose& MotionPose::identity() {
    static const MotionPose pose{};
    return pose;
}

// Holds scale 2.1 for the first 140 ms, then springs to 1 by 1020 ms. The damping of 0.45 lets the
// scale dip below 1 on the way.
MotionPose MotionPose::pop(double t, TWKitMotionMode mode) {
    if (mode != TWKitMotionMode::full) return identity();
    double u = t - 140;
    double s = u >= 880 ? 1 : springProgress(880, u, 0.4, 1 - 0.45);
    MotionPose pose;
    pose.scale = 2.1 - 1.1 * s;
    return pose;
}

// Waits 220 ms at a rotation of −300, then springs to 0, ending at 1510 ms.
MotionPose MotionPose::spin(double t, TWKitMotionMode mode) {
    if (mode != TWKitMotionMode::full) return identity();
    double u = t - 220;
    double s = u >= 1290 ? 1 : springProgress(1290, u, 0.975, 1 - 0.75);
    MotionPose pose;
    pose.rotation = (1 - s) * -300;
    return pose;
}

// In full mode the fade and the spring from scale 0.78 start together, and the ring follows 120 ms
// later. Reduced mode keeps just a 240 ms fade.
MotionPose MotionPose::ringArrival(double t, TWKitMotionMode mode) {
    MotionPose pose;
    if (mode == TWKitMotionMode::still) return pose;
    if (mode == TWKitMotionMode::reduced) {
        pose.opacity = easedProgress(TWKitCurve::inOut, t, 240);
        return pose;
    }
    pose.opacity = easedProgress(TWKitCurve::out, t, 200);
    double g = t >= 880 ? 1 : springProgress(880, t, 0.4, 1 - 0.45);
    pose.scale = 0.78 + 0.22 * g;
    double l = easedProgress(TWKitCurve::out, t - 120, 600);
    // The ring exists only strictly between its ends, from 120 to 720 ms. At eased progress 0.5 it
    // is {5, 0.225}.
    if (l > 0 && l < 1) pose.ring = {10 * l, (1 - l) * 0.45};
    return pose;
}

void ArriveMotion::appear(const MotionContext& context, double nowMs) {
    if (!context.arriveEnabled || context.streamedWindow) {
        landed_.set(1, nowMs);
        shown_.set(1, nowMs);
        return;
    }
    if (context.reduceMotion) {
        // Landing at once removes the movement and scaling, so only the fade is left.
        landed_.set(1, nowMs);
        shown_.animate(1, nowMs, KitAnimation::timing({TWKitCurve::inOut, 200}));
        return;
    }
    ArriveSpec spec = arriveSpec(role_);
    // Both tracks get the same delay, so an item does not fade in before it starts to move.
    double d = arriveStaggerMilliseconds(index_);
    landed_.animate(1, nowMs, KitAnimation::spring(spec.response, spec.damping, d));
    shown_.animate(1, nowMs, KitAnimation::timing({TWKitCurve::out, 220}, d));
}

MotionPose ArriveMotion::frame(double nowMs) const {
    ArriveSpec spec = arriveSpec(role_);
    double landed = landed_.value(nowMs);
    MotionPose pose;
    pose.scale = spec.restingScale + (1 - spec.restingScale) * landed;
    // If the spring overshoots, y turns negative: with a drop of 10, a landed value of 1.1 gives
    // −1.
    pose.y = spec.restingDrop * (1 - landed);
    pose.opacity = shown_.value(nowMs);
    return pose;
}

bool ArriveMotion::isMoving(double nowMs) const { return !landed_.finished(nowMs) || !shown_.finished(nowMs); }

void PageChangeMotion::keyChanged(TWKitMotionMode mode, double nowMs) {
    if (mode == TWKitMotionMode::still) return;
    // Both tracks go back to 0 first; after an earlier change they rest at 1, and animating from 1
    // to 1 would show nothing.
    risen_.set(0, nowMs);
    shown_.set(0, nowMs);
    risen_.animate(1, nowMs, KitAnimation::spring(0.3, 0.8));
    shown_.animate(1, nowMs, KitAnimation::timing({TWKitCurve::inOut, 160}));
}

MotionPose PageChangeMotion::frame(double nowMs, bool reduceMotion, bool streamedWindow) const {
    MotionPose pose;
    // keyChanged starts the rise in reduced mode too, so this is where the movement is left out.
    pose.y = (reduceMotion || streamedWindow) ? 0 : 8 * (1 - risen_.value(nowMs));
    pose.opacity = shown_.value(nowMs);
    return pose;
}

bool PageChangeMotion::isMoving(double nowMs) const { return !risen_.finished(nowMs) || !shown_.finished(nowMs); }

SlideRemoval staggeredSlideRemoval(int index, TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full:
            // The wait grows by 18 ms per index up to 108 ms: index 4 waits 72 ms, and index 6 and
            // above wait 108.
            return {KitAnimation::timing({TWKitCurve::in, 140}, std::min(std::max(index, 0), 6) * 18), 6};
        case TWKitMotionMode::reduced: return {KitAnimation::timing({TWKitCurve::in, 140}), 0};
        case TWKitMotionMode::still: break;
    }
    return {std::nullopt, 0};
}

void OneShotMotion::trigger(TWKitMotionMode mode, double nowMs) {
    // Leaves an earlier run's start time untouched; in the other modes a new trigger restarts from
    // zero.
    if (mode == TWKitMotionMode::still) return;
    startMs_ = nowMs;
}

double OneShotMotion::elapsed(double nowMs) const {
    // Before the first trigger the motion counts as finished, so a pose sampled from it shows its
    // end state instead of its start.
    if (!startMs_) return lengthMs_;
    return std::min(nowMs - *startMs_, lengthMs_);
}

}  // namespace tarnwick
