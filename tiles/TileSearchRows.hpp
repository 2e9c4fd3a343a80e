#pragma once
// The row work the probes and the votes share: choosing a tile's sample row and
// listing the shifts at which the reference matches it.

#include <cstdint>
#include <span>

#include "tiles/TileSearchProbes.hpp"

namespace tarnwick::TileSearchRows {

struct Chosen {
    int x = 0;
    int length = 0;
    int row = -1;
    const uint32_t* current = nullptr;  // null when no usable row
    bool unchanged = false;             // the row equals the reference at its place
};

bool isUniform(const uint32_t* row, int n);
// The first 8 bytes first, then the whole row.
bool equal(const uint32_t* a, const uint32_t* b, int n);
// The first probe row inside the picture whose pixels are not all one colour;
// tiles narrower than `minimumWidth` have none.
Chosen chooseRow(const ShiftSearchFrames& frames, int tileIndex, std::span<const int> offsets, int minimumWidth);
// Exact matches (k != 0) in increasing order into a 9-word record.
void verticalMatches(const ShiftSearchFrames& frames, const Chosen& chosen, int maxShift, int32_t* rec);
void horizontalMatches(const ShiftSearchFrames& frames, const Chosen& chosen, int maxShift, int32_t* rec);
// The tied cheapest shifts by channel differences, with an early stop; all pixels
// or half of them (groups of four, every other group).
void bestShifts(const ShiftSearchFrames& frames, const Chosen& chosen, std::span<const int> candidateShifts,
                uint32_t mask, int bits, bool halfOfPixels, int32_t* rec);

}  // namespace tarnwick::TileSearchRows
