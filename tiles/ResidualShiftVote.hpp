#pragma once
// The sideways distance for residual coding: samples of changed tiles name the
// shifts at which their row differs least from the previous frame, tallied like
// the shift votes; a failed vote can still verify a predicted shift.

#include <optional>
#include <span>
#include <string>

#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TileSearchProbes.hpp"

namespace tarnwick {

struct ResidualShiftVote {
    int dx = 0;
    double share = 0;
    int samples = 0;
    std::optional<int> supported;
    // "vote_zero", "vote_prediction", "verified_prediction" or "none".
    std::string method = "none";

    bool operator==(const ResidualShiftVote&) const = default;
};

struct ResidualShiftVoteInput {
    ShiftSearchFrames frames;
    std::span<const int> changedTiles;
    int searchDistance = 0;  // clamped to 0...32767
    bool deep = false;       // 10-bit packed pixels instead of BGRA8
    std::optional<int> predictedDx;
    int predictionHalfWidth = 0;
};

// The candidate shifts in the order tried (window around the prediction first,
// then 0, -1, +1, ... up to the distance) and the half-range H of the bins.
std::vector<int> residualVoteCandidates(int width, int searchDistance, std::optional<int> predictedDx,
                                        int halfWidth, int* binHalfRange);

ResidualShiftVote residualShiftVote(const ResidualShiftVoteInput& input, const SampleRunner* runner = nullptr);

}  // namespace tarnwick
