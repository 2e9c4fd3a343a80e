/*
 * Finds a scroll or sideways shift shared by the changed tiles, decides whether a frame is a big
 * change, and maps reported rectangles to a per-tile mask. Both votes go through voteShift, which
 * takes a spread of the changed tiles, lets TileSearchRows write one record of candidate offsets
 * per sample, and hands the records to ShiftTally. Samples may run on several threads, but the
 * tally starts only after runSamples has returned. The functions keep no state between calls.
 */
#include "tiles/ShiftVotes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tiles/ShiftTally.hpp"
#include "tiles/TileSearchRows.hpp"

namespace tarnwick {

// Integer division makes the step grow late: 191 tiles keep step 1 and give 191 samples, while 192
// take step 2 and give 96.
int shiftVoteSampleStep(int changedCount) { return changedCount < 96 ? 1 : changedCount / 96; }

void runSamples(int count, const SampleRunner* runner, const std::function<void(int)>& perSample) {
    // voteShift reads the records as soon as this returns, so a runner has to finish all samples
    // before it comes back.
    if (runner && *runner && count > 1) {
        (*runner)(count, perSample);
    } else {
        for (int i = 0; i < count; ++i) perSample(i);
    }
}

ShiftTally::Result ShiftTally::tally(std::span<const int32_t> records, int halfRange) {
    Result result;
    std::vector<int64_t> bins(static_cast<size_t>(2 * halfRange + 1), 0);
    for (size_t s = 0; s + probeRecordWords <= records.size(); s += probeRecordWords) {
        int k = records[s];
        // A count of 0 marks a sample that had nothing to offer. It is no voter, so it does not
        // raise the weight needed for acceptance.
        if (k < 1 || k > 8) continue;
        result.voters += 1;
        for (int i = 0; i < k; ++i) {
            int offset = records[s + 1 + static_cast<size_t>(i)];
            // The sample stays a voter although this offset is dropped, and the lost share is not
            // given to its other offsets.
            if (offset < -halfRange || offset > halfRange) continue;
            bins[static_cast<size_t>(offset + halfRange)] += unit / k;
        }
    }
    if (result.voters == 0) return result;
    size_t best = 0;
    for (size_t i = 1; i < bins.size(); ++i) {
        // The strict comparison keeps the first of equal bins: if -3 and 5 tie, -3 wins.
        if (bins[i] > bins[best]) best = i;
    }
    result.best = static_cast<int>(best) - halfRange;
    result.weight = bins[best];
    // Ten voters need 1680 units: two samples with a single offset each, or four that split theirs
    // between two.
    result.accepted = result.weight * 5 >= static_cast<int64_t>(result.voters) * unit;
    return result;
}

// A result of 0 stands alike for no voters, too little agreement and a winning offset of 0.
int tallyShiftVotes(std::span<const int32_t> records, int largestShift) {
    auto result = ShiftTally::tally(records, largestShift);
    return result.voters > 0 && result.accepted ? result.best : 0;
}

namespace {

enum class Axis { vertical, horizontal };

int voteShift(Axis axis, const ShiftSearchFrames& frames, std::span<const int> changed, int largest,
              const SampleRunner* runner) {
    int n = static_cast<int>(changed.size());
    if (n == 0 || largest <= 0) return 0;
    int step = shiftVoteSampleStep(n);
    // Rounding up still keeps the last index inside the list: 201 tiles at step 2 give 101
    // samples, the last at index 200.
    int samples = (n + step - 1) / step;
    std::vector<int32_t> records(static_cast<size_t>(samples) * probeRecordWords, 0);
    auto offsets = probeRowOffsets(frames.tile);
    runSamples(samples, runner, [&](int s) {
        // Each sample writes only to its own record, so the threads need no lock. An early return
        // leaves the count at 0, which the tally skips.
        int32_t* rec = records.data() + static_cast<size_t>(s) * probeRecordWords;
        rec[0] = 0;
        auto chosen = TileSearchRows::chooseRow(frames, changed[static_cast<size_t>(s * step)], offsets, 2);
        if (!chosen.current || chosen.unchanged) return;
        if (axis == Axis::vertical) {
            TileSearchRows::verticalMatches(frames, chosen, largest, rec);
        } else {
            TileSearchRows::horizontalMatches(frames, chosen, largest, rec);
        }
    });
    return tallyShiftVotes(records, largest);
}

bool middleRowDiffers(const ShiftSearchFrames& frames, int tileIndex) {
    int x = frames.tile * (tileIndex % frames.cols);
    int top = frames.tile * (tileIndex / frames.cols);
    // A tile cut off by the bottom edge is halved by the rows it has: with 10 rows left, row 5 is
    // compared.
    int row = top + std::min(frames.height - top, frames.tile) / 2;
    int length = std::min(frames.width - x, frames.tile);
    if (length <= 0 || row >= frames.height) return false;
    return std::memcmp(frames.currentRow(row) + x, frames.referenceRow(row) + x, static_cast<size_t>(length) * 4) != 0;
}

// Rounds down for negative a, with b positive. Plain division would turn -1 / 32 into 0 and pull a
// rectangle left of the picture into column 0; this gives -1.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int voteVerticalShift(const ShiftSearchFrames& frames, std::span<const int> changedTiles, int largestShift,
                      const SampleRunner* runner) {
    return voteShift(Axis::vertical, frames, changedTiles, largestShift, runner);
}

int voteHorizontalShift(const ShiftSearchFrames& frames, std::span<const int> changedTiles, int largestShift,
                        const SampleRunner* runner) {
    return voteShift(Axis::horizontal, frames, changedTiles, largestShift, runner);
}

bool isBigChange(const ShiftSearchFrames& frames, std::span<const int> changedTiles) {
    constexpr int threshold = 512;
    size_t n = changedTiles.size();
    if (n < static_cast<size_t>(threshold)) return false;
    int quick = 0;
    for (size_t i = 0; i < 16 && quick < 2; ++i) {
        if (middleRowDiffers(frames, changedTiles[n * i / 16])) quick += 1;
    }
    if (quick < 2) return false;
    int differing = 0;
    for (int tileIndex : changedTiles) {
        // The pass ends at the 512th differing tile, so only a frame that falls short pays for the
        // whole list.
        if (middleRowDiffers(frames, tileIndex) && ++differing >= threshold) return true;
    }
    return false;
}

std::optional<std::vector<uint8_t>> dirtyTileMask(std::span<const PixelRect> rectangles, int cols, int rows,
                                                  int tile, uint64_t frameNumber) {
    if (rectangles.empty()) return std::nullopt;
    std::vector<uint8_t> mask(static_cast<size_t>(cols) * static_cast<size_t>(rows), 0);
    struct Span {
        int c0, c1, r0, r1;
    };
    std::vector<Span> spans;
    for (const auto& rect : rectangles) {
        // Written as a negated comparison so that a NaN size is skipped too. If all rectangles are
        // skipped, a mask is still returned, holding only the 3s.
        if (!(rect.width > 0) || !(rect.height > 0)) continue;
        int c0 = floorDiv(static_cast<int>(std::floor(rect.minX())), tile);
        // The right edge is exclusive: with 32-pixel tiles, a rectangle ending at 32 stays in
        // column 0, and one ending at 32.5 reaches column 1.
        int c1 = floorDiv(static_cast<int>(std::ceil(rect.maxX())) - 1, tile);
        int r0 = floorDiv(static_cast<int>(std::floor(rect.minY())), tile);
        int r1 = floorDiv(static_cast<int>(std::ceil(rect.maxY())) - 1, tile);
        // A rectangle wholly off the picture marks nothing.
        if (c1 < 0 || r1 < 0 || c0 >= cols || r0 >= rows) continue;
        Span span{std::max(c0, 0), std::min(c1, cols - 1), std::max(r0, 0), std::min(r1, rows - 1)};
        for (int r = span.r0; r <= span.r1; ++r) {
            for (int c = span.c0; c <= span.c1; ++c) mask[static_cast<size_t>(r * cols + c)] = 1;
        }
        spans.push_back(span);
    }
    for (const auto& span : spans) {
        for (int r = std::max(span.r0 - 1, 0); r <= std::min(span.r1 + 1, rows - 1); ++r) {
            for (int c = std::max(span.c0 - 1, 0); c <= std::min(span.c1 + 1, cols - 1); ++c) {
                auto& value = mask[static_cast<size_t>(r * cols + c)];
                // Only zeros are raised, so a tile in one rectangle's margin but inside another
                // keeps its 1.
                if (value == 0) value = 2;
            }
        }
    }
    // Frame 5 marks tiles 5, 21, 37 and so on where still 0, so 16 consecutive frame numbers give
    // every tile a turn.
    for (size_t j = static_cast<size_t>(frameNumber % 16); j < mask.size(); j += 16) {
        if (mask[j] == 0) mask[j] = 3;
    }
    return mask;
}

}  // namespace tarnwick
