#pragma once
// The state behind the walk's animated drawing, without a widget: the scene
// drawn as current, the scene it left and the moment between them, the
// moment's milliseconds clock on the window root's motion clock, and the
// flights of the shared parts (the drawn iMac, the display-mode windows, the
// dark laptop screen, the arrow). A change bumps a generation; the clock only
// starts on the main queue's next turn when no newer change came. Also the
// drawn iMac's placements and the scene a walk page shows. Main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/MotionTrack.hpp"
#include "ui/setup/SetupMotionTiming.hpp"
#include "ui/setup/SetupPageModel.hpp"

namespace tarnwick {

enum class SetupIMacPlacement { looking, found, cable };

namespace SetupWalkShapes {
inline constexpr double kWidth = 220, kHeight = 120;
// The placement's rectangle in the 220 × 120 space.
SetupRect placementRect(SetupIMacPlacement placement);
// The iMac's body in a rectangle: the design body of the normal (112 × 94) or
// small (72 × 68) iMac stretched like its whole design.
SetupRect imacBodyIn(const SetupRect& rect, bool cable);
SetupRect lerp(const SetupRect& from, const SetupRect& to, double fraction);
// The display-mode windows of a choice: the first (on the laptop, or the
// iMac for "iMac only") and the second, its place on the iMac.
std::pair<SetupRect, SetupRect> pickWindows(const std::string& choice);
bool imacOnly(const std::string& choice);
}  // namespace SetupWalkShapes

// The scene of a walk page: the iMac looked for or found, the cable (or its
// code card), the code tiles, paired, the display-mode choice; none on the
// other steps. `arrangement` is the picker's choice.
std::optional<SetupWalkScene> setupWalkSceneOf(const SetupPageState& state, const std::string& cableLink,
                                               const std::string& arrangement);

// A drawing's milliseconds: a value at rest, or a run from 0 to a total that
// starts only for the newest change.
class SetupArtClock {
public:
    explicit SetupArtClock(double value = 0) : value_(value) {}
    // A change: the clock rests at `value` and a start posted before does nothing.
    uint64_t restAt(double value);
    // The posted start of change `token`: runs from 0 to `total` from `nowMs`.
    bool start(uint64_t token, double total, double nowMs);
    double value(double nowMs) const;
    bool running(double nowMs) const { return start_ && nowMs - *start_ < total_; }
    uint64_t generation() const { return generation_; }

private:
    double value_;
    double total_ = 0;
    std::optional<double> start_;
    uint64_t generation_ = 0;
};

class SetupWalkArtModel {
public:
    explicit SetupWalkArtModel(SetupWalkScene scene);

    // The scene input changed. Returns the token of the clock start to post
    // to the main queue's next turn, or none when the change shows at once.
    std::optional<uint64_t> change(const SetupWalkScene& next, TWKitMotionMode mode, bool playing, double nowMs);
    // The posted start: runs the moment's clock unless a newer change came.
    bool startClock(uint64_t token, double nowMs);

    const SetupWalkScene& shown() const { return shown_; }
    const std::optional<SetupWalkScene>& previous() const { return previous_; }
    const std::optional<SetupWalkMoment>& moment() const { return moment_; }
    uint64_t generation() const { return clock_.generation(); }
    // The motion mode of the latest change.
    TWKitMotionMode mode() const { return mode_; }
    double milliseconds(double nowMs) const { return clock_.value(nowMs); }
    bool moving(double nowMs) const;

    // When the latest change came, on the motion clock.
    double changeStartMs() const { return changeStart_; }
    // The shared parts' flight since the change: 0…1, 1 when none runs.
    double flight(double nowMs) const;
    // Whether the drawn iMac flies between its placements (full motion) or
    // the two iMacs cross-fade (reduced).
    bool imacFlies() const { return imacFlight_ && flightMatched_; }
    bool imacCrossfades() const { return imacFlight_ && !flightMatched_; }
    // The frame of the shown scene's drawn iMac now (none without one), and
    // of the one it replaced while the flight runs.
    std::optional<SetupRect> imacFrame(double nowMs) const;
    std::optional<SetupRect> leavingIMacFrame(double nowMs) const;

    // The display-mode scene's animated values now.
    struct Pick {
        SetupRect first, second;
        double darkScreen = 0, arrow = 0, firstOpacity = 1;
        // Reduced motion: the old choice's windows fading out, at this opacity.
        std::optional<std::string> fadingChoice;
        double fading = 0;
    };
    Pick pick(double nowMs) const;

private:
    void pickChanged(const std::string& from, const std::string& to, TWKitMotionMode mode, double nowMs);

    SetupWalkScene shown_;
    std::optional<SetupWalkScene> previous_;
    std::optional<SetupWalkMoment> moment_;
    SetupArtClock clock_{0};
    TWKitMotionMode mode_ = TWKitMotionMode::full;
    std::optional<KitAnimation> flight_;
    double changeStart_ = 0;
    bool flightMatched_ = false;
    bool imacFlight_ = false;
    SetupRect fromIMac_{};
    MotionTrack firstX_, firstY_, firstW_, firstH_, secondX_, secondY_, secondW_, secondH_;
    MotionTrack dark_, arrow_, firstOpacity_;
    std::optional<std::string> fadingChoice_;
};

}  // namespace tarnwick
