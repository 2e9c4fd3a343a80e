#pragma once
// The value types of injected pointer motion: sub-point remainders, the
// optional acceleration and smoothing, the eased path of long jumps and the
// two-second gain report. Plain values kept under the injection state's lock.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/InputRelayService.hpp"

namespace tarnwick {

struct InjectedPointerMotion {
    double remainderX = 0, remainderY = 0;
    std::optional<bool> preciseArm;

    // Clears the remainders for a kind that ends a motion (buttons, control kinds).
    void resetIfNeeded(std::string_view kind);
    // The whole deltas to post, keeping the fractions; none for values that
    // are not finite or beyond 32 bits (the remainders are dropped then).
    std::optional<std::pair<int64_t, int64_t>> consume(bool precise, double dx, double dy);
};

// The acceleration curve: gain 1 up to 100 points a second, growing to 3.
std::pair<double, double> pointerAccelerationGain(double dx, double dy, double dt);

struct TarnMouseInputHandler {
    double residualX = 0, residualY = 0, travel = 0, speed = 0;
    // Small slow movements gather until they pass a dead band that shrinks with speed.
    std::pair<double, double> filter(double dx, double dy);
};

// 1 up to 12 points, else one step per 12 points, at most 8.
int pathStepCount(InputPoint from, InputPoint to);

struct SenderPointerSpline {
    std::optional<InputPoint> previous;
    // `steps` points of an eased path from `from` to `to` (the last one is `to`
    // kept on the displays).
    static std::vector<InputPoint> path(std::optional<InputPoint> previous, InputPoint from, InputPoint to, int steps,
                                        const std::vector<InputRelayDisplay>& displays);
};

struct PointerGainLog {
    double askedX = 0, askedY = 0, movedX = 0, movedY = 0;
    int64_t moves = 0, reanchors = 0;
    double started = 0, jumped = 0;
    // The "[pointer] ..." line once `interval` passed with moves since the last one.
    std::optional<std::string> report(double now, double interval);
};

}  // namespace tarnwick
