#pragma once
// The tally the shift votes share: each sample with 1 to 8 offsets gives 1/k to
// each, the first largest bin from the most negative offset wins, and it is
// accepted when it holds at least a fifth of the voters. Weights are kept in
// units of 1/840 (840 is divisible by 1...8), so the comparisons are exact.

#include <cstdint>
#include <functional>
#include <span>

#include "tiles/EncoderWorkerPool.hpp"

namespace tarnwick {

struct ShiftTally {
    static constexpr int64_t unit = 840;

    struct Result {
        int voters = 0;
        int best = 0;
        int64_t weight = 0;  // in units
        bool accepted = false;
    };

    // `records`: 9 words per sample; bins cover -halfRange...halfRange.
    static Result tally(std::span<const int32_t> records, int halfRange);
};

// Runs the samples on the runner when given (and more than one), else in order.
void runSamples(int count, const SampleRunner* runner, const std::function<void(int)>& perSample);

}  // namespace tarnwick
