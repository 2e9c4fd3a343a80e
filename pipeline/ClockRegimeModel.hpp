#pragma once
// The clock regime of a virtual display: every captured frame's display time
// is counted against a 60 Hz grid (16.667 ms). Steps of 12.5 ms and 29.2 ms are
// slips; frames on the grid feed a slow drift sum; each frame also lands in one
// of four phases of a 240 Hz sub-grid. The counts turn into a verdict and a
// one-line summary. The phase lock is a small controller run on the same times
// that keeps the corrected times on the 60 Hz grid. Plain values, used on one
// queue.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "links/ClockRegime.hpp"

namespace tarnwick::TarnClockRegime {

enum class ClockMode { locked60Hz, adaptive };

struct ModeTransition {
    ClockMode from = ClockMode::locked60Hz;
    ClockMode to = ClockMode::locked60Hz;
    double atMs = 0;
    bool operator==(const ModeTransition&) const = default;
};

// The regime's counts over one observation period.
struct Regime {
    int frames = 0;
    int steps125 = 0;
    int steps292 = 0;
    int odd = 0;
    std::array<int, 4> phases{0, 0, 0, 0};
    std::optional<double> lastMs;
    std::optional<double> anchorMs;
    std::vector<double> slipTimesMs;
    ClockMode clockMode = ClockMode::locked60Hz;
    std::vector<ModeTransition> modeTransitions;
    std::optional<double> lastModeTransitionMs;
    double phaseDriftMs = 0;

    // Counts one display time (ms).
    void observe(double displayMs);
    Verdict verdict() const;
    // "steady: 600 frames, 12.5 ms steps 0, 29.2 ms steps 0, odd 0, phases 150/150/150/150"
    std::string summary() const;
    bool operator==(const Regime&) const = default;
};

// Keeps corrected display times on the 60 Hz grid.
struct PhaseLock {
    double integralMicroseconds = 0;
    double lastCorrectionMicroseconds = 0;
    double offsetMicroseconds = 0;
    std::optional<double> lastDisplayMs;

    // The correction of this step in microseconds (at most 200 either way).
    double correct(double displayMs);
    bool operator==(const PhaseLock&) const = default;
};

// Copy-ahead depth by verdict: steady 3, jumpy 2, slipping 1, unknown 2.
int copyAheadDepth(Verdict verdict);

}  // namespace tarnwick::TarnClockRegime
