#pragma once
// The kit's motion patterns as models over time: presence (open and close by
// height and opacity, also the hint), press feedback, the switch, arrival, page
// change, staggered removal and one-shot poses. Each model keeps its target
// while it animates; frames are pure functions of the motion clock's time.

#include <functional>
#include <optional>

#include "kit/MotionPolicy.hpp"
#include "kit/MotionTrack.hpp"

namespace tarnwick {

// How a presence opens and closes in full motion.
struct PresencePlan {
    std::optional<KitAnimation> openHeight = KitAnimation::spring(0.4, 1.0);
    TWKitTiming openFade{TWKitCurve::inOut, 160};
    int openFadeDelayMilliseconds = 0;
    TWKitTiming closeFade{TWKitCurve::inOut, 160};
    std::optional<KitAnimation> closeHeight = KitAnimation::spring(0.4, 1.0);
    int closeHeightDelayMilliseconds = 0;
    bool operator==(const PresencePlan&) const = default;

    // The collapsible hint's full-motion plan.
    static PresencePlan hint();
};

// What a presence shows at one instant.
struct PresenceFrame {
    double height = 0;   // revealed fraction 0...1
    double opacity = 0;
    bool mounted = false;
    bool operator==(const PresenceFrame&) const = default;
};

// Content that opens and closes. A hide's unmount is skipped when a newer
// change came in before it completed.
class PresenceMotion {
public:
    PresenceMotion(bool isShown, PresencePlan plan);

    void setShown(bool shown, TWKitMotionMode mode, double nowMs);
    // Applies completions that fell due, then returns the frame at `nowMs`.
    PresenceFrame frame(double nowMs);
    // True while a track or a completion is still ahead.
    bool isMoving(double nowMs) const;
    bool isShown() const { return shown_; }
    int generation() const { return generation_; }

private:
    struct Completion {
        int generation;
        double atMs;
        bool dropHeight;  // reduced: the height falls to 0 with the unmount
    };
    void complete(double nowMs);

    PresencePlan plan_;
    bool shown_;
    MotionTrack height_;
    MotionTrack opacity_;
    bool mounted_;
    int generation_ = 0;
    std::optional<Completion> completion_;
};

// The fraction layout: the natural height scaled by the fraction clamped to 0...1.
double fractionHeight(double fraction, double naturalHeight);

// Press feedback: the scale of a pressed label, and the animation of a change.
struct PressScale {
    double x = 1;
    double y = 1;
    bool operator==(const PressScale&) const = default;
};
PressScale pressedScale(bool pressed, bool reduceMotion, bool streamedWindow);
std::optional<KitAnimation> pressAnimation(bool pressedNow, bool reduceMotion, bool streamedWindow);

// The switch: 32 × 19 control, 16-point knob (20 while pressed in full motion).
namespace SpringSwitchGeometry {
inline constexpr double width = 32;
inline constexpr double height = 19;
inline constexpr double knobHeight = 16;
double knobWidth(bool pressedActive);
double knobOffset(bool isOn, double knobWidth);
inline constexpr double disabledOpacity = 0.42;
// Track colour change: inOut 160 ms except in still.
std::optional<KitAnimation> trackAnimation(TWKitMotionMode mode);
// Knob width: out curve 140 ms in full only.
std::optional<KitAnimation> knobWidthAnimation(TWKitMotionMode mode);
// Knob offset: spring 0.3 s, 0.8 in full only.
std::optional<KitAnimation> knobOffsetAnimation(TWKitMotionMode mode);
}  // namespace SpringSwitchGeometry

// The switch's model: the value is the target at once; the tracks follow it.
class SpringSwitchMotion {
public:
    explicit SpringSwitchMotion(bool isOn);
    void setOn(bool on, TWKitMotionMode mode, double nowMs);
    void setPressed(bool pressed, TWKitMotionMode mode, double nowMs);
    bool isOn() const { return on_; }
    struct Frame {
        double trackOn;  // 0 off colour … 1 on colour
        double knobWidth;
        double knobOffset;
    };
    Frame frame(double nowMs) const;
    bool isMoving(double nowMs) const;

private:
    bool on_;
    bool pressedActive_ = false;
    MotionTrack track_;
    MotionTrack knobWidth_;
    MotionTrack knobOffset_;
};

// Arrival.
enum class ArriveRole { drawing, part };
struct ArriveSpec {
    double restingScale;
    double restingDrop;
    double response;
    double damping;
};
ArriveSpec arriveSpec(ArriveRole role);
// min(max(index, 0), 9) × 55 ms.
int arriveStaggerMilliseconds(int index);

// The pose every pattern draws: opacity, offset, scale, rotation and ring.
struct TWKitRingAppearance {
    double spread = 0;
    double opacity = 0;
    bool operator==(const TWKitRingAppearance&) const = default;
};
struct MotionPose {
    double opacity = 1;
    double x = 0;
    double y = 0;
    double scale = 1;
    double rotation = 0;  // degrees
    TWKitRingAppearance ring;
    bool operator==(const MotionPose&) const = default;

    static const MotionPose& identity();
    static MotionPose pop(double elapsedMs, TWKitMotionMode mode);
    static MotionPose spin(double elapsedMs, TWKitMotionMode mode);
    static MotionPose ringArrival(double elapsedMs, TWKitMotionMode mode);
};
using PoseFunction = std::function<MotionPose(double elapsedMs, TWKitMotionMode mode)>;
inline constexpr double popLengthMs = 1020;
inline constexpr double spinLengthMs = 1510;

// Arrival of one part: it lands (scale and drop) and shows (opacity).
class ArriveMotion {
public:
    ArriveMotion(int index, ArriveRole role) : index_(index), role_(role) {}
    // The first time the content is shown.
    void appear(const MotionContext& context, double nowMs);
    // Scale about the bottom edge in `scale`, drop in `y`.
    MotionPose frame(double nowMs) const;
    bool isMoving(double nowMs) const;

private:
    int index_;
    ArriveRole role_;
    MotionTrack landed_ = MotionTrack::at(0);
    MotionTrack shown_ = MotionTrack::at(0);
};

// A page whose subject changes drops 8 points, vanishes and rises back in.
class PageChangeMotion {
public:
    void keyChanged(TWKitMotionMode mode, double nowMs);
    // `y` is the drop, `opacity` the fade; reduce motion never drops.
    MotionPose frame(double nowMs, bool reduceMotion, bool streamedWindow) const;
    bool isMoving(double nowMs) const;

private:
    MotionTrack risen_ = MotionTrack::at(1);
    MotionTrack shown_ = MotionTrack::at(1);
};

// How an item leaves a list: fade, 6 points up, 140 ms on the in curve, after
// min(max(index, 0), 6) × 18 ms; no motion at all when still.
struct SlideRemoval {
    std::optional<KitAnimation> animation;
    double rise = 0;
};
SlideRemoval staggeredSlideRemoval(int index, TWKitMotionMode mode);

// A one-shot effect: each trigger plays the pose once from 0 to `lengthMs`.
class OneShotMotion {
public:
    OneShotMotion(double lengthMs, PoseFunction pose) : lengthMs_(lengthMs), pose_(std::move(pose)) {}
    // A trigger in still mode is ignored.
    void trigger(TWKitMotionMode mode, double nowMs);
    double elapsed(double nowMs) const;
    MotionPose frame(double nowMs, TWKitMotionMode mode) const { return pose_(elapsed(nowMs), mode); }
    bool isMoving(double nowMs) const { return startMs_ && nowMs < *startMs_ + lengthMs_; }

private:
    double lengthMs_;
    PoseFunction pose_;
    std::optional<double> startMs_;  // absent: before the first play, at the end of the effect
};

}  // namespace tarnwick
