#pragma once
// Cheap questions about a frame as a whole, asked before its changed tiles are
// encoded: did the changed area scroll vertically or shift sideways (and by how
// much), is this a big change of most of the screen, and which tiles lie in or
// near the reported rectangles.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/PixelRect.hpp"
#include "tiles/TileSearchProbes.hpp"

namespace tarnwick {

// About 96 samples: every tile below 96 changed tiles, else every (n / 96)-th.
int shiftVoteSampleStep(int changedCount);

// The vertical scroll (in pixels, the content's place in the previous frame
// relative to the current one) that at least a fifth of the voting samples agree
// on; 0 when none. The runner, when given, spreads the samples over threads.
int voteVerticalShift(const ShiftSearchFrames& frames, std::span<const int> changedTiles, int largestShift,
                      const SampleRunner* runner = nullptr);
// The sideways shift, the same way.
int voteHorizontalShift(const ShiftSearchFrames& frames, std::span<const int> changedTiles, int largestShift,
                        const SampleRunner* runner = nullptr);
// The tally both votes share: `records` holds 9 words per sample.
int tallyShiftVotes(std::span<const int32_t> records, int largestShift);

// At least 512 changed tiles whose middle rows differ from the reference (after
// a quick test of 16 spread samples of which 2 must differ).
bool isBigChange(const ShiftSearchFrames& frames, std::span<const int> changedTiles);

// One byte per tile: 1 inside a rectangle, 2 in the one-tile margin around it, 3
// on every 16th tile from (frameNumber mod 16), 0 elsewhere; absent without rectangles.
std::optional<std::vector<uint8_t>> dirtyTileMask(std::span<const PixelRect> rectangles, int cols, int rows,
                                                  int tile, uint64_t frameNumber);

}  // namespace tarnwick
