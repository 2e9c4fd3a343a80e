#pragma once
// How a vertical scroll copy moves rows of the reference picture in two passes:
// marked bands go in the second pass, so that no band reads rows another band of
// its pass writes.

#include <cstdint>
#include <vector>

namespace tarnwick {

// One byte per band of `bandHeight` rows (the last may be shorter): 1 when its
// source (destination rows + dy) lies inside the picture and conflicts with no
// earlier marked band, else 0. Empty when there are no bands.
std::vector<uint8_t> planCopyBands(int rows, int bandHeight, int dy);
// The same plan per tile row.
inline std::vector<uint8_t> scrollRowPasses(int height, int tile, int dy) { return planCopyBands(height, tile, dy); }

}  // namespace tarnwick
