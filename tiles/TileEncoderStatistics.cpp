#include "tiles/TileEncoderStatistics.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

TileEncoderStats TileEncoderStats::forFrame() {
    TileEncoderStats stats;
    stats.tilesPerCPU.assign(cpuBuckets, 0);
    return stats;
}

void TileEncoderStats::merge(const TileEncoderStats& band) {
    tiles += band.tiles;
    bgra += band.bgra;
    nv12 += band.nv12;
    refined += band.refined;
    moving += band.moving;
    trials += band.trials;
    payloadInPlace += band.payloadInPlace;
    assembleFresh += band.assembleFresh;
    copies += band.copies;
    nearCopies += band.nearCopies;
    patches += band.patches;
    patchPixels += band.patchPixels;
    patchBytes += band.patchBytes;
    hshiftSavedBytes += band.hshiftSavedBytes;
    residualTiles += band.residualTiles;
    residualTodayBytes += band.residualTodayBytes;
    residualBytes += band.residualBytes;
    exactForChainTiles += band.exactForChainTiles;
    exactForChainBytes += band.exactForChainBytes;
    todayLZ4Ms += band.todayLZ4Ms;
    residualLZ4Ms += band.residualLZ4Ms;
    residualSelectionMs += band.residualSelectionMs;
    rawBytes += band.rawBytes;
    outBytes += band.outBytes;
    assembleSlices += band.assembleSlices;
    assembleMs += band.assembleMs;
    emitMs += band.emitMs;
    residualTodayBytesBounded = residualTodayBytesBounded || band.residualTodayBytesBounded;
    if (band.copies > 0) {
        copyDy = band.copyDy;
        copyDx = band.copyDx;
    }
}

void TileEncoderPerformanceCounters::add(const TileEncoderStats& stats) {
    frames += 1;
    if (stats.tiles > 0 || stats.copies > 0 || stats.screens > 0 || stats.patches > 0) changedFrames += 1;
    tiles += stats.tiles + stats.copies;
    payloadBytes += stats.outBytes;
    encodeMs += stats.ms;
    encodeMaxMs = std::max(encodeMaxMs, stats.ms);
    serialMs += stats.serialMs;
    parallelMs += stats.parallelMs;
    assembleMs += stats.assembleMs;
    emitMs += stats.emitMs;
    assembleFresh += stats.assembleFresh;
    if (stats.captureToEncodedMs && std::isfinite(*stats.captureToEncodedMs)) {
        captureSamples += 1;
        captureMs += *stats.captureToEncodedMs;
        captureMaxMs = std::max(captureMaxMs, *stats.captureToEncodedMs);
    }
}

}  // namespace tarnwick
