#pragma once
// Small value types the momentum pacer keeps under its lock: the borrow
// limiter and its debt, the velocity model that predicts the next refresh's
// displacement, the smoothers of the refresh period and of borrowed events'
// time stamps, and the rewrite of a scroll event's deltas. Deltas are scroll
// points, vertical (y) first; times are seconds unless said otherwise. None
// of them locks or does input or output.

#include <cstdint>
#include <optional>
#include <utility>

#include "input/SyntheticEvent.hpp"

namespace tarnwick {

// A pair of deltas, vertical first.
struct ScrollDelta {
    double y = 0;
    double x = 0;
    bool operator==(const ScrollDelta&) const = default;
};

// The larger of |y| and |x|.
double magnitude(const ScrollDelta& delta);

// One scroll-wheel event as the pacer holds it: point deltas (axis 1
// vertical, axis 2 horizontal), their fixed-point and whole-line forms,
// the phases, user data, time stamp and place.
struct ScrollWheelEvent {
    double pointDeltaY = 0, pointDeltaX = 0;
    double fixedDeltaY = 0, fixedDeltaX = 0;
    int64_t lineDeltaY = 0, lineDeltaX = 0;
    int momentumPhase = 0;  // 0 none, 1 begin, 2 continue, 3 end
    int scrollPhase = 0;
    uint64_t userData = 0;
    uint64_t timestamp = 0;  // event time stamp units
    InputPoint location;
    bool operator==(const ScrollWheelEvent&) const = default;
};

// A copy of `event` whose point deltas become (y, x) where the event had a
// delta on that axis; the fixed-point and line deltas scale alike (lines
// rounded half away from zero); everything else stays.
ScrollWheelEvent scaledScrollCopy(const ScrollWheelEvent& event, double y, double x);

struct MomentumBorrow {
    double minStep = 4.0;
    int maxRun = 1;
    ScrollDelta debt;
    std::optional<ScrollDelta> last;
    std::optional<ScrollDelta> prev;
    int run = 0;

    // One borrowed step when allowed and `last` is big enough; adds it to the debt.
    std::optional<ScrollDelta> take(bool allowed);
    // Pays the debt from an incoming delta, each axis on its own.
    ScrollDelta absorb(double y, double x);
    static double stepFactor(const std::optional<ScrollDelta>& prev, const ScrollDelta& last);
    // Forgets debt, last, prev and run.
    void clear();
};

struct MomentumVelocity {
    static constexpr double maxSpeed = 2400;
    static constexpr double maxRate = 16;
    ScrollDelta speed;  // points per second
    double at = 0;      // seconds of the last sample
    double rate = 0;    // decay per second
    bool have = false;

    void update(double y, double x, double dt, double t);
    std::optional<ScrollDelta> predict(double horizon, double minStep) const;
};

struct MomentumIntervalSmoother {
    std::optional<double> value;
    double weight = 0.2;
    double update(double sample);
};

struct MomentumTimestampSmoother {
    std::optional<uint64_t> timestamp;
    std::optional<double> delta;
    double weight = 0.2;
    // The next borrowed stamp (at least `templateStamp`, at most `limit`) and the smoothed delta.
    std::pair<uint64_t, double> next(uint64_t elapsed, uint64_t templateStamp, uint64_t limit);
};

}  // namespace tarnwick
