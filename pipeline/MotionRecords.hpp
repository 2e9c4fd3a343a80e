#pragma once
// The records that the pipeline declares for motion video. Nothing starts
// motion video: a pipeline keeps its detector inactive and all zero, makes no
// motion encoder, and these records keep their creation values. The motion
// switch file's one cached reader is motionFlagFileContents
// (protocol/MotionSwitchFile).

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

struct MotionDetector {
    bool active = false;
    int heavyRun = 0;
    int lightRun = 0;
    uint64_t lastMotionNs = 0;
    uint64_t lastLeaveNs = 0;
    uint64_t gestureArmedUntilNs = 0;
    bool operator==(const MotionDetector&) const = default;
};

// The screens before the recent motion bursts, newest first.
struct MotionScreens {
    std::vector<std::vector<uint64_t>> screens;
    bool operator==(const MotionScreens&) const = default;
};

// Figures of the current motion-video burst.
struct MotionBurst {
    int frames = 0;
    int bytes = 0;
    int keys = 0;
    int dropped = 0;
    double encodeMsSum = 0;
    double encodeMsMax = 0;
    double startMs = 0;
    bool operator==(const MotionBurst&) const = default;
};

}  // namespace tarnwick
