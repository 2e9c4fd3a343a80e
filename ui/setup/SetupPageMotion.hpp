#pragma once
// How a setup page's parts move: the motion record a page hands its frame,
// the drawn-page record that tells one page from the next, the arrival pose
// of a part (parts 55 ms apart, fading in over 220 ms while they spring up;
// the drawing grows from 0.9 on its own spring), and one part's state on the
// clock: its arrival, its leaving with the page (fading and rising 6 points,
// 18 ms later per index up to 108 ms) and its going alone while the page
// stays. In still mode everything rests at once. Main thread only.

#include <optional>
#include <string>

#include "kit/MotionPatterns.hpp"
#include "kit/MotionTrack.hpp"
#include "ui/setup/SetupPageChanges.hpp"
#include "ui/setup/SetupProgress.hpp"

namespace tarnwick {

struct SetupPageMotion {
    std::string key;
    std::string artKey;
    bool leaving = false;     // the text parts are leaving
    bool artLeaving = false;  // the drawing is leaving
    SetupPartIndices indices;
    bool active = false;   // the parts run through their slots
    bool settled = false;  // the page has finished arriving
    bool extraPops = false;
    std::string layoutKey;
    bool lineGone = false;
    bool extraGone = false;
    bool operator==(const SetupPageMotion&) const = default;

    // A page without choreography: parts 0 to 4, a line and an extra, no terms.
    static SetupPageMotion rest();
};

// What a page shows; a page change is a change of this record.
struct SetupDrawnPage {
    std::string key;
    std::string artKey;
    bool tall = false;
    bool extraLarge = false;
    bool terms = false;
    std::optional<SetupProgress> progress;
    // The one-section form of a sectioned progress, for a footer too narrow
    // for the sections' labels.
    std::optional<SetupProgress> narrowProgress;
    SetupPartIndices indices;
    bool operator==(const SetupDrawnPage&) const = default;
};

// The length of a page's arrival clock.
inline constexpr double kSetupArrivalMs = 1355;

// The arrival pose `ms` into the page's arrival: scale (about the bottom
// edge), vertical offset, opacity.
MotionPose setupArriveFrame(double ms, int index, ArriveRole role, TWKitMotionMode mode);

// One part's motion on the clock.
class SetupPartMotion {
public:
    // The part came on screen (only the first call counts): its arrival plays
    // from 0 when `playing` outside still mode, else it rests at the end.
    void appear(bool playing, TWKitMotionMode mode, double nowMs);
    // The page's parts leave: the part fades (and rises in full motion) after
    // its stagger. Turning leaving off again brings nothing back.
    void setLeaving(bool leaving, int index, TWKitMotionMode mode, double nowMs);
    // The part goes while its page stays; back at once when it returns.
    void setGone(bool gone, TWKitMotionMode mode, double nowMs);

    double arrivalMs(double nowMs) const;
    // The arrival pose as `index` (clamped as the stagger is) under the leave and going fades.
    MotionPose pose(double nowMs, int index, ArriveRole role, TWKitMotionMode mode) const;
    bool moving(double nowMs) const;
    // Left with its page or gone (it takes no clicks).
    bool hidden() const { return leaving_ || gone_; }
    bool appeared() const { return appeared_; }

private:
    bool appeared_ = false;
    std::optional<double> arrivalStart_;  // absent: at rest
    bool leaving_ = false;
    bool gone_ = false;
    MotionTrack left_ = MotionTrack::at(0);
    double leftRise_ = 0;
    MotionTrack going_ = MotionTrack::at(0);
    double goingRise_ = 0;
};

// The success arrival `ms` after its start: fades in, grows from 0.78 on a
// bouncy spring and sends a ring out from 120 ms; before the start it holds
// the pose at 0 (still: at rest).
MotionPose setupSuccessFrame(double ms, TWKitMotionMode mode);
inline constexpr double kSetupSuccessMs = 880;

// A success clock: from 0 to delay + 880 once, started when the view shows up.
class SetupSuccessClock {
public:
    // `startMs`: where the clock starts (0 plays, delay + 880 is the end).
    SetupSuccessClock(int delayMs, double startMs) : delay_(delayMs), at_(startMs) {}
    // The view appeared (the first call counts).
    void appear(bool playing, TWKitMotionMode mode, double nowMs);
    // Milliseconds into the success (the clock less the delay).
    double successMs(double nowMs) const;
    bool moving(double nowMs) const;

private:
    double end() const { return delay_ + kSetupSuccessMs; }
    int delay_;
    double at_;
    bool appeared_ = false;
    std::optional<double> runFrom_;  // the clock's time when it started running from at_
};

// The waiting hold's lift (0 down, 1 up by 3 points) `elapsedMs` after it
// began: 1.6 s still, then up and down on the inOut curve, 1.7 s each way.
double setupWaitingLift(double elapsedMs);
inline constexpr double kSetupWaitingRisePoints = 3;

}  // namespace tarnwick
