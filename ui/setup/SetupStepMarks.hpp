#pragma once
// The round step marks of the setup checklists: pending (a number on the
// selection colour), current (a number on the accent) and done (a tick). A
// mark that becomes done, or goes from pending to current, plays a 720 ms
// change drawn from poses at each millisecond; every other change, and every
// change on a streamed window, jumps.

#include <optional>
#include <string>

#include "kit/MotionPolicy.hpp"

namespace tarnwick {

enum class SetupMark { done, current, pending };

struct StepMarkPose {
    double fade = 1, scale = 1, tick = 1;
    bool operator==(const StepMarkPose&) const = default;
};

namespace StepMarks {
inline constexpr double changeMilliseconds = 720;
StepMarkPose donePoses(TWKitMotionMode mode, double milliseconds);
StepMarkPose currentPoses(TWKitMotionMode mode, double milliseconds);
// Whether a change from `old` to `mark` plays.
bool plays(SetupMark old, SetupMark mark, TWKitMotionMode mode);
// The pose of a mark at a moment of its change from `previous` (none: at rest).
StepMarkPose pose(SetupMark mark, std::optional<SetupMark> previous, TWKitMotionMode mode, double milliseconds);
}  // namespace StepMarks

// The label a checklist row reads as: number, title, detail and the allowed text.
std::string setupChecklistRowLabel(int number, const std::string& title, const std::string& detail, SetupMark mark,
                                   const std::string& allowed);

}  // namespace tarnwick
