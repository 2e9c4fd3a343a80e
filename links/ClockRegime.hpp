#pragma once
// What the clock probe needs of the video pipeline's clock regime: the verdict
// names it records, and the slew state of the drift-corrected frame interval.

#include <optional>
#include <string_view>

namespace tarnwick {

namespace TarnClockRegime {
enum class Verdict { steady, jumpy, slipping, unknown };
std::string_view toString(Verdict verdict);
}  // namespace TarnClockRegime

struct ClockSlew {
    double phaseErrorMs = 0;
    double intervalMs = 16.666666666666668;
    bool operator==(const ClockSlew&) const = default;
};

}  // namespace tarnwick
