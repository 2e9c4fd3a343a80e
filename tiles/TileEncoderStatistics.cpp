/*
 * Gathers encode statistics in two stages: merge folds a band's record into its frame's record,
 * and add folds a frame's record into the running counters. Bands must be merged before add, which
 * reads the totals as they stand. Nothing here locks, so callers must not change one record from
 * two threads at once.
 */
#include "tiles/TileEncoderStatistics.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

// Unlike a default-constructed record, whose bucket list is empty, this one has all its buckets,
// so the two compare unequal.
TileEncoderStats TileEncoderStats::forFrame() {
    TileEncoderStats stats;
    stats.tilesPerCPU.assign(cpuBuckets, 0);
    return stats;
}

// A field is carried over only if it has a line here, so a new counter needs one too. Left to the
// frame are, among others, hshiftDx, residualDx, exactForChainDepth and runningThroughput. The
// band must be a different record, since a vector cannot insert its own range into itself.
void TileEncoderStats::merge(const TileEncoderStats& band) {
    // Counts.
    tiles += band.tiles;
    bgra += band.bgra;
    nv12 += band.nv12;
    refined += band.refined;
    moving += band.moving;
    trials += band.trials;
    payloadInPlace += band.payloadInPlace;
    assembleFresh += band.assembleFresh;
    copies += band.copies;
    screens += band.screens;
    patches += band.patches;
    nearCopies += band.nearCopies;
    patchPixels += band.patchPixels;
    hshiftExact += band.hshiftExact;
    hshiftCandidates += band.hshiftCandidates;
    residualTiles += band.residualTiles;
    residualCandidates += band.residualCandidates;
    residualExactSources += band.residualExactSources;
    residualBatchReplaced += band.residualBatchReplaced;
    residualWordsFormed += band.residualWordsFormed;
    exactForChainTiles += band.exactForChainTiles;
    exactForChainAttempts += band.exactForChainAttempts;
    copyModelFused += band.copyModelFused;
    missWidened += band.missWidened;
    missRecent += band.missRecent;
    missSwept += band.missSwept;
    missWatched += band.missWatched;
    bandwidthDeferred += band.bandwidthDeferred;
    droppedStaticRefreshes += band.droppedStaticRefreshes;
    tileSlices += band.tileSlices;
    assembleSlices += band.assembleSlices;
    lateTiles.insert(lateTiles.end(), band.lateTiles.begin(), band.lateTiles.end());
    // Grows the list first so that the loop stays in bounds when this record was
    // default-constructed; a band without buckets adds nothing.
    if (tilesPerCPU.size() < band.tilesPerCPU.size()) tilesPerCPU.resize(band.tilesPerCPU.size(), 0);
    for (size_t i = 0; i < band.tilesPerCPU.size(); ++i) tilesPerCPU[i] += band.tilesPerCPU[i];
    // Byte counts.
    patchBytes += band.patchBytes;
    hshiftSavedBytes += band.hshiftSavedBytes;
    residualTodayBytes += band.residualTodayBytes;
    residualBytes += band.residualBytes;
    exactForChainBytes += band.exactForChainBytes;
    rawBytes += band.rawBytes;
    outBytes += band.outBytes;
    bandwidthAdmittedBytes += band.bandwidthAdmittedBytes;
    // Times of the steps.
    hshiftMs += band.hshiftMs;
    residualMs += band.residualMs;
    residualShiftMs += band.residualShiftMs;
    exactForChainMs += band.exactForChainMs;
    residualWordsMs += band.residualWordsMs;
    todayLZ4Ms += band.todayLZ4Ms;
    residualLZ4Ms += band.residualLZ4Ms;
    residualSelectionMs += band.residualSelectionMs;
    copyShiftMs += band.copyShiftMs;
    copyCheckMs += band.copyCheckMs;
    // Step times are summed even where bands overlapped: 3 ms and 2 ms give 5 ms, which can exceed
    // the time that really passed.
    parallelMs += band.parallelMs;
    assembleMs += band.assembleMs;
    emitMs += band.emitMs;
    // What happened at all.
    hshiftSearched = hshiftSearched || band.hshiftSearched;
    residualActive = residualActive || band.residualActive;
    residualTodayBytesBounded = residualTodayBytesBounded || band.residualTodayBytesBounded;
    residualChangeGatePassed = residualChangeGatePassed || band.residualChangeGatePassed;
    residualFrameGatePassed = residualFrameGatePassed || band.residualFrameGatePassed;
    residualShiftSearched = residualShiftSearched || band.residualShiftSearched;
    // A band without copies leaves the shift alone, as its zeros would erase an earlier band's.
    // Among bands with copies, the last one merged wins.
    if (band.copies > 0) {
        copyDy = band.copyDy;
        copyDx = band.copyDx;
    }
}

void TileEncoderPerformanceCounters::add(const TileEncoderStats& stats) {
    frames += 1;
    // A frame with none of these still counts in frames, so frames minus changedFrames is the
    // number of unchanged ones.
    if (stats.tiles > 0 || stats.copies > 0 || stats.screens > 0 || stats.patches > 0) changedFrames += 1;
    // Copied tiles are added on top: 10 tiles and 5 copies add 15. Patches and screens do not
    // count here.
    tiles += stats.tiles + stats.copies;
    payloadBytes += stats.outBytes;
    encodeMs += stats.ms;
    encodeMaxMs = std::max(encodeMaxMs, stats.ms);
    serialMs += stats.serialMs;
    parallelMs += stats.parallelMs;
    assembleMs += stats.assembleMs;
    emitMs += stats.emitMs;
    assembleFresh += stats.assembleFresh;
    // Sum and sample count move together, so captureMs / captureSamples is the mean over frames
    // that have a time. A single NaN let in would spoil the sum for good.
    if (stats.captureToEncodedMs && std::isfinite(*stats.captureToEncodedMs)) {
        captureSamples += 1;
        captureMs += *stats.captureToEncodedMs;
        captureMaxMs = std::max(captureMaxMs, *stats.captureToEncodedMs);
    }
}

}  // namespace tarnwick
