/*
 * Computes how a checklist mark looks at a given millisecond of its change, and builds the text a
 * row reads as. The change of mark picks one of two pose functions, and the motion mode picks the
 * timing inside it. Everything is a pure function of its arguments, so a frame can be drawn at any
 * moment and in any order; a default pose means the mark is at rest.
 */
#include "ui/setup/SetupStepMarks.hpp"

#include <algorithm>

#include "kit/KitTokens.hpp"

namespace tarnwick {
namespace {

// Progress of a part that begins at start and lasts length, held at 0 before and at 1 after. For
// the tick, 200 and 320 give 0.5 at 360 ms.
double ratio(double t, double start, double length) { return std::clamp((t - start) / length, 0.0, 1.0); }
double out(double r) { return easedProgress(TWKitCurve::out, r, 1); }
double inOut(double r) { return easedProgress(TWKitCurve::inOut, r, 1); }

// Swells to 1.2 by 0.4 of the way, settles back to 1 at the end.
double pop(double r, double e) {
    // Tests the raw progress r, not the eased e, so the scale is exactly 1 outside the swell.
    // Inside, e of 0.2 gives 1.1, 0.4 gives 1.2 and 0.7 gives 1.1 again.
    if (r <= 0 || r >= 1) return 1;
    return e < 0.4 ? 1 + 0.2 * e / 0.4 : 1.2 - 0.2 * (e - 0.4) / 0.6;
}

}  // namespace

namespace StepMarks {

StepMarkPose donePoses(TWKitMotionMode mode, double t) {
    const double tick = out(ratio(t, 200, 320));
    switch (mode) {
        case TWKitMotionMode::full: {
            const double r = ratio(t, 0, 420);
            return {out(r), pop(r, out(r)), tick};
        }
        case TWKitMotionMode::reduced: return {inOut(ratio(t, 0, 240)), 1, tick};
        case TWKitMotionMode::still: break;
    }
    return {};
}

StepMarkPose currentPoses(TWKitMotionMode mode, double t) {
    switch (mode) {
        case TWKitMotionMode::full: {
            // Starts 300 ms late and runs 420 ms, so it ends with the 720 ms change. Reduced mode
            // skips the wait.
            const double r = ratio(t - 300, 0, 420);
            return {inOut(ratio(t - 300, 0, 240)), pop(r, out(r)), 1};
        }
        case TWKitMotionMode::reduced: return {inOut(ratio(t, 0, 240)), 1, 1};
        case TWKitMotionMode::still: break;
    }
    return {};
}

bool plays(SetupMark old, SetupMark mark, TWKitMotionMode mode) {
    if (mode == TWKitMotionMode::still) return false;
    return (old != SetupMark::done && mark == SetupMark::done) ||
           (old == SetupMark::pending && mark == SetupMark::current);
}

StepMarkPose pose(SetupMark mark, std::optional<SetupMark> previous, TWKitMotionMode mode, double t) {
    // Without a previous mark there is no change to draw, whatever t says.
    if (!previous) return {};
    if (mark == SetupMark::done) return donePoses(mode, t);
    if (mark == SetupMark::current && previous == SetupMark::pending) return currentPoses(mode, t);
    return {};
}

}  // namespace StepMarks

std::string setupChecklistRowLabel(int number, const std::string& title, const std::string& detail, SetupMark mark,
                                   const std::string& allowed) {
    std::string label = std::to_string(number) + ", " + title;
    if (!detail.empty()) label += ", " + detail;
    if (mark == SetupMark::done && !allowed.empty()) label += ", " + allowed;
    return label;
}

}  // namespace tarnwick
