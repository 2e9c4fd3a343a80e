#pragma once
// The statistics records of tile encoding: one TileEncoderStats per frame (or per
// band of the band pipeline), the running performance counters the pipeline sums
// them into, and the second pass's counters. The encoder names them
// TileEncoder::Stats, TileEncoder::PerformanceCounters and TileEncoder::SecondPassStats.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/TilePerformanceCounters.hpp"

namespace tarnwick {

struct TileEncoderStats {
    int tiles = 0;
    int bgra = 0;
    int nv12 = 0;
    int refined = 0;
    int moving = 0;
    int trials = 0;
    int payloadInPlace = 0;
    int assembleFresh = 0;
    int copies = 0;
    int copyDy = 0;
    int copyDx = 0;
    int screens = 0;
    int patches = 0;
    int nearCopies = 0;
    int patchPixels = 0;
    int64_t patchBytes = 0;
    bool hshiftSearched = false;
    int hshiftDx = 0;
    int hshiftExact = 0;
    int hshiftCandidates = 0;
    int64_t hshiftSavedBytes = 0;
    double hshiftMs = 0;
    bool residualActive = false;
    int residualTiles = 0;
    int64_t residualTodayBytes = 0;
    int64_t residualBytes = 0;
    bool residualTodayBytesBounded = false;
    int residualDx = 0;
    double residualMs = 0;
    double residualShiftMs = 0;
    bool residualChangeGatePassed = false;
    bool residualFrameGatePassed = false;
    bool residualShiftSearched = false;
    int residualVotedDx = 0;
    double residualVoteShare = 0;
    int residualVoteSamples = 0;
    std::optional<int> residualPredictedDx;
    std::string residualShiftMethod = "none";
    int residualCandidates = 0;
    int residualExactSources = 0;
    int residualBatchReplaced = 0;
    int residualWordsFormed = 0;
    int exactForChainTiles = 0;
    int64_t exactForChainBytes = 0;
    std::optional<int> exactForChainDepth;
    double exactForChainMs = 0;
    int exactForChainAttempts = 0;
    double residualWordsMs = 0;
    double todayLZ4Ms = 0;
    double residualLZ4Ms = 0;
    double residualSelectionMs = 0;
    double copyShiftMs = 0;
    double copyCheckMs = 0;
    int copyModelFused = 0;
    int missWidened = 0;
    int missRecent = 0;
    int missSwept = 0;
    int missWatched = 0;
    std::vector<int> lateTiles;
    int64_t rawBytes = 0;
    int64_t outBytes = 0;
    int bandwidthDeferred = 0;
    int64_t bandwidthAdmittedBytes = 0;
    int droppedStaticRefreshes = 0;
    double runningThroughput = 0;
    double ms = 0;
    std::optional<double> captureToEncodedMs;
    double serialMs = 0;
    double parallelMs = 0;
    double assembleMs = 0;
    double emitMs = 0;
    int tileSlices = 0;
    int assembleSlices = 0;
    int cpuStart = 0;
    int cpuEnd = 0;
    std::vector<int> tilesPerCPU;
    double stallDurationMs = 0;
    bool isHitchStall = false;

    static constexpr int cpuBuckets = 32;
    // The record a frame encode starts from: all zeros, method "none" and 32 empty
    // processor buckets.
    static TileEncoderStats forFrame();

    // Adds every counter, byte count and step time of a band's (or a chunk's)
    // record into this one (screens included, so that a frame that only saves or
    // restores a screen reports it), appends its late tiles, adds its processor
    // buckets, ORs its flags and takes copyDy and copyDx when the band has copies.
    // The frame's own figures (ms, serialMs, captureToEncodedMs, the stall, the
    // shifts voted and the processors) are the frame's, not summed.
    void merge(const TileEncoderStats& band);

    bool operator==(const TileEncoderStats&) const = default;
};

// The running counters are the ones the session's live metrics publish; the
// encoder adds the summing of one frame's statistics.
struct TileEncoderPerformanceCounters : TilePerformanceCounters {
    // Adds one frame's statistics.
    void add(const TileEncoderStats& stats);

    bool operator==(const TileEncoderPerformanceCounters&) const = default;
};

struct TileEncoderSecondPassStats {
    int runs = 0;
    int gated = 0;
    int compared = 0;
    int found = 0;
    double ms = 0;
    std::vector<int> near = std::vector<int>(4, 0);

    bool operator==(const TileEncoderSecondPassStats&) const = default;
};

}  // namespace tarnwick
