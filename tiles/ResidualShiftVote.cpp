/*
 * Finds a sideways shift for the changed tiles of a frame. It builds an ordered list of
 * candidates, lets a sample of the tiles fill one record each, and tallies the records into a best
 * shift and its share. An accepted tally settles the result; otherwise a nonzero prediction gets a
 * second chance through a direct comparison of pixel costs. Both stages look at the same sampled
 * tiles, because they share step and samples.
 */
#include "tiles/ResidualShiftVote.hpp"

#include <algorithm>
#include <cstdlib>

#include "tiles/ShiftTally.hpp"
#include "tiles/ShiftVotes.hpp"
#include "tiles/TileSearchRows.hpp"

namespace tarnwick {

// For width 100, distance 2, prediction 10 and half-width 1 the list is 10, 9, 11, 0, -1, 1, -2, 2
// and the half-range is 11.
std::vector<int> residualVoteCandidates(int width, int searchDistance, std::optional<int> predictedDx, int halfWidth,
                                        int* binHalfRange) {
    int s = std::clamp(searchDistance, 0, 32767);
    std::vector<int> shifts;
    int halfRange = s;
    if (predictedDx) {
        // For widths of at least 4, a shift within this limit leaves four or more columns
        // overlapping; narrower frames allow only 0.
        int a = std::max(std::min(width - 4, 32767), 0);
        int p = std::clamp(*predictedDx, -a, a);
        // A negative half-width leaves the window empty.
        int w = halfWidth;
        int low = std::max(-a, p - w);
        int high = std::min(p + w, a);
        if (low <= p && p <= high) shifts.push_back(p);
        for (int d = 1; p - d >= low || p + d <= high; ++d) {
            if (p - d >= low) shifts.push_back(p - d);
            if (p + d <= high) shifts.push_back(p + d);
        }
        // The bins must reach the farthest candidate, which may lie in the window rather than
        // within s.
        halfRange = std::max({s, std::abs(low), std::abs(high)});
    }
    const size_t windowCount = shifts.size();
    // Only the first windowCount entries are searched, as the later ones cannot repeat among
    // themselves. The end is computed on each call because push_back may move the storage.
    auto inWindow = [&](int c) {
        auto end = shifts.begin() + static_cast<std::ptrdiff_t>(windowCount);
        return std::find(shifts.begin(), end, c) != end;
    };
    if (!inWindow(0)) shifts.push_back(0);
    for (int d = 1; d <= s; ++d) {
        if (!inWindow(-d)) shifts.push_back(-d);
        if (!inWindow(d)) shifts.push_back(d);
    }
    if (binHalfRange) *binHalfRange = halfRange;
    return shifts;
}

namespace {

// Checks the prediction p directly: across the sampled tiles' middle rows, the
// shifted previous frame must be clearly closer than the unshifted one.
bool predictionChecksOut(const ResidualShiftVoteInput& input, int p, int step, int samples) {
    const auto& frames = input.frames;
    const uint32_t mask = input.deep ? 1023u : 255u;
    const int bits = input.deep ? 10 : 8;
    std::vector<uint32_t> shiftedCosts;
    std::vector<uint32_t> unshiftedCosts;
    int usable = 0;
    auto channelCost = [&](uint32_t a, uint32_t b) {
        uint32_t cost = 0;
        for (int c = 0; c < 3; ++c) {
            int ca = static_cast<int>((a >> (c * bits)) & mask);
            int cb = static_cast<int>((b >> (c * bits)) & mask);
            cost += static_cast<uint32_t>(std::abs(ca - cb));
        }
        return cost;
    };
    for (int sample = 0; sample < samples; ++sample) {
        int tileIndex = input.changedTiles[static_cast<size_t>(sample * step)];
        int x = frames.tile * (tileIndex % frames.cols);
        int top = frames.tile * (tileIndex / frames.cols);
        // The middle of the visible part: with tile 32 and height 40, the second tile row starts
        // at 32, shows 8 rows and is read at row 36.
        int row = top + std::min(frames.height - top, frames.tile) / 2;
        int length = std::min(frames.width - x, frames.tile);
        // The shifted read must stay inside the previous frame's row, so tiles whose source would
        // cross an edge are left out.
        if (length <= 0 || row >= frames.height || x + p < 0 || x + p + length > frames.width) continue;
        const uint32_t* current = frames.currentRow(row) + x;
        const uint32_t* previous = frames.referenceRow(row) + x;
        uint64_t unshiftedTotal = 0;
        size_t mark = unshiftedCosts.size();
        for (int i = 0; i < length; ++i) {
            uint32_t unshifted = channelCost(current[i], previous[i]);
            unshiftedTotal += unshifted;
            unshiftedCosts.push_back(unshifted);
            shiftedCosts.push_back(channelCost(current[i], previous[i + p]));
        }
        // A row equal to the previous frame says nothing about motion. Its costs are taken back
        // out, or their zeros would pull down the unshifted median.
        if (unshiftedTotal == 0) {
            unshiftedCosts.resize(mark);
            shiftedCosts.resize(mark);
            continue;
        }
        usable += 1;
    }
    // Too few rows prove nothing, and this return also keeps the median lookups below off empty
    // vectors.
    if (usable < 16) return false;
    std::sort(unshiftedCosts.begin(), unshiftedCosts.end());
    std::sort(shiftedCosts.begin(), shiftedCosts.end());
    double unshiftedMedian = unshiftedCosts[unshiftedCosts.size() / 2];
    double shiftedMedian = shiftedCosts[shiftedCosts.size() / 2];
    // A shifted median of 3 needs an unshifted one above 12; with a shifted median of 0, any
    // nonzero unshifted median passes.
    return unshiftedMedian > 4.0 * shiftedMedian;
}

}  // namespace

ResidualShiftVote residualShiftVote(const ResidualShiftVoteInput& input, const SampleRunner* runner) {
    ResidualShiftVote vote;
    const auto& frames = input.frames;
    int s = std::clamp(input.searchDistance, 0, 32767);
    int n = static_cast<int>(input.changedTiles.size());
    if (s < 1 || n == 0) return vote;

    int halfRange = s;
    auto candidates = residualVoteCandidates(frames.width, s, input.predictedDx, input.predictionHalfWidth, &halfRange);
    uint32_t mask = input.deep ? 1023u : 255u;
    int bits = input.deep ? 10 : 8;

    int step = shiftVoteSampleStep(n);
    // Rounded up, so 10 tiles at step 3 give 4 samples, at list positions 0, 3, 6 and 9.
    int samples = (n + step - 1) / step;
    std::vector<int32_t> records(static_cast<size_t>(samples) * probeRecordWords, 0);
    auto offsets = probeRowOffsets(frames.tile);
    runSamples(samples, runner, [&](int sample) {
        // Each sample writes only its own stretch of records, so samples need no lock among
        // themselves.
        int32_t* rec = records.data() + static_cast<size_t>(sample) * probeRecordWords;
        rec[0] = 0;
        auto chosen = TileSearchRows::chooseRow(frames, input.changedTiles[static_cast<size_t>(sample * step)], offsets, 4);
        if (!chosen.current || chosen.unchanged) return;
        TileSearchRows::bestShifts(frames, chosen, candidates, mask, bits, false, rec);
    });

    auto tally = ShiftTally::tally(records, halfRange);
    vote.samples = tally.voters;
    if (tally.voters > 0) {
        vote.dx = tally.best;
        vote.share = static_cast<double>(tally.weight) / static_cast<double>(ShiftTally::unit) / tally.voters;
        if (tally.accepted) {
            vote.supported = tally.best;
            // A winner beyond s can only have come from the prediction window. One within s is
            // called vote_zero even if the window listed it first.
            vote.method = std::abs(tally.best) > s ? "vote_prediction" : "vote_zero";
            return vote;
        }
    }

    int limit = std::min(frames.width - 4, 32767);
    if (!input.predictedDx || *input.predictedDx == 0 || std::abs(*input.predictedDx) > limit) return vote;
    if (predictionChecksOut(input, *input.predictedDx, step, samples)) {
        // dx and share keep the tally's values here, so dx may differ from supported.
        vote.supported = *input.predictedDx;
        vote.method = "verified_prediction";
    }
    return vote;
}

}  // namespace tarnwick
