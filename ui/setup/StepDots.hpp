#pragma once
// The row of step dots of the setup walk: one dot per step, done, current or
// ahead. When the number of steps changes the dots fly for 280 ms: dots that
// stay slide to their new places, new dots grow in from zero width and
// dropped dots shrink away, each from wherever it is (a flight in progress is
// picked up). Plain values and the flight planner; main thread.

#include <optional>
#include <vector>

#include "kit/MotionPolicy.hpp"

namespace tarnwick {

// The window's value: the current step (from 0) of `total`.
struct SetupDots {
    int current = 0;
    int total = 0;
    bool bloomNext = false;
    bool operator==(const SetupDots&) const = default;
};

namespace SetupDotsMotion {

inline constexpr double kDiameter = 6.8;
inline constexpr double kPitch = 13;
inline constexpr double kFlightMs = 280;
inline constexpr double kPopMs = 1020;
// A dot that bloomed this recently neither pops nor blooms again.
inline constexpr double kBloomQuietMs = 720;

enum class Tone { done, current, ahead };

struct DotPose {
    int id = 0;
    Tone tone = Tone::ahead;
    double centre = 0;
    double widthScale = 1;
    double opacity = 1;
    bool operator==(const DotPose&) const = default;
};

struct Track {
    int id = 0;
    DotPose from;
    DotPose to;
    std::optional<int> index;  // the step in the new layout; none for a dot going away
    bool operator==(const Track&) const = default;
};

struct Flight {
    std::vector<Track> tracks;
    std::vector<int> ids;
    int nextID = 0;
};

// The centre of the dot at `index` and the row's width for `total` dots.
double centre(int index);
double rowWidth(int total);
Tone toneOf(int index, int current);

// The dots resting at their places with ids 0…total−1.
Flight resting(int current, int total);
// The poses `ms` into a flight (sorted by centre; faded-out dots left out):
// soft over 280 ms in full motion, at their ends otherwise.
std::vector<DotPose> poses(const Flight& flight, int current, TWKitMotionMode mode, double ms);
// The positions that come or go when the total changes, around the anchor
// (never the anchor itself), ascending. `lead` is the old current minus the
// new one when removing, the new minus the old when adding.
std::vector<int> changedPositions(int anchor, int layoutSize, int count, int lead);
// The flight from the dots' present poses (`present`, from `poses`) to the new layout.
Flight fly(const Flight& old, const std::vector<DotPose>& present, const SetupDots& before, const SetupDots& after);

}  // namespace SetupDotsMotion

}  // namespace tarnwick
