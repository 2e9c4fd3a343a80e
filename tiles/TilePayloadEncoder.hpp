#pragma once
// Turns the per-tile decision (exact, motion, exact on trial, refine) into the
// tile's slot: stages the pixels, converts to 4:2:0 when needed, compresses with
// LZ4 raw blocks, runs the photo test, weighs a prepared residual and a large
// pixel patch against the tile entry, and writes the slot header.

#include "tiles/TileFrameInputs.hpp"

namespace tarnwick {

struct TilePayloadRequest {
    int slot = 0;
    int index = 0;
    TileGeometry geometry;
    bool motion = false;
    bool trial = false;
    bool refined = false;
    bool moving = false;
    bool patchAllowed = false;
    // The patch scan's count: differing pixels, -1 over the limit, 0 none or no scan.
    int patchCount = 0;
    bool largeRegion = true;
};

void encodeTilePayload(TileFrameInputs& in, const TilePayloadRequest& request);

// Re-sends a tile whose residual cannot be used as a plain exact tile, from the
// reference rows (the slot then holds kind exactKind).
void encodeTileExactFallback(TileFrameInputs& in, int slot);

}  // namespace tarnwick
