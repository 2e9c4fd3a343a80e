#pragma once
// Present replay: what the receiver should have shown, predicted from the
// times at which the frames of one feedback window arrived, set beside what
// it reports. At every refresh of the receiver's grid the newest frame that
// has arrived is shown and older arrived ones are superseded (skipped); a
// frame that arrived after the window's last refresh waits for the next one.
// A pure function over plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct PresentReplayFrame {
    int64_t sequence = 0;
    double issueTime = 0;    // seconds; not used by the replay
    double arrivalTime = 0;  // seconds, on the clock of the window's end
    bool operator==(const PresentReplayFrame&) const = default;
};

struct PresentReplayFlip {
    int64_t sequence = 0;
    int64_t refreshIndex = 0;  // shown at phase + index × period
    bool operator==(const PresentReplayFlip&) const = default;
};

struct PresentReplayResult {
    int64_t expectedMissedVBlanks = 0;
    int64_t actualMissedVBlanks = 0;
    int64_t expectedSkipped = 0;
    int64_t actualSkipped = 0;
    int64_t lateFlips = 0;
    std::vector<PresentReplayFlip> presented;
    std::vector<int64_t> waiting;
    std::vector<int64_t> missingPresents;
    std::vector<int64_t> unexpectedPresents;
    bool operator==(const PresentReplayResult&) const = default;

    // "2 expected, 3 actual"
    std::string missedSummary() const;
    // "R,expected,actual,expectedSkipped,actualSkipped,lateFlips,presented\n"
    std::string traceLine() const;
};

// Frames whose times are not finite or do not fit nanoseconds in 64 bits
// are left out.
PresentReplayResult replayPresentTimes(std::vector<PresentReplayFrame> frames, int64_t reportedFrames,
                                       int64_t reportedMissed, const std::vector<PresentReplayFlip>& flips,
                                       int64_t windowEndNs, int64_t periodNs, int64_t phaseNs);

}  // namespace tarnwick
