// The band runner and the per-tile step: every candidate slot is compared with
// the reference picture, the reference rows are brought up to date, the tile's
// history is kept and its form for this frame is chosen.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "tiles/TileBands.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePayload.hpp"
#include "tiles/TilePayloadEncoder.hpp"

namespace tarnwick {

namespace {

// Set bits of a 3-bit history: 0, 1, 1, 2, 1, 2, 2, 3.
inline int historyBits(uint8_t h) { return (0xE994 >> (2 * (h & 7))) & 3; }

inline uint8_t currentProcessor() {
    const int cpu = sched_getcpu();
    return cpu < 1 ? 0 : uint8_t(cpu);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The tiles the receiver's picture changes in for a band already sent: every
// slot with a payload, and on the first band the copied tiles.
void markChangedTiles(const TileFrameInputs& in, IndexRange band, bool firstBand, std::vector<uint8_t>& changed) {
    TileEncoder& e = *in.encoder;
    if (firstBand && !in.copyShift.empty()) {
        for (size_t p = 0; p < in.candidates.size() && p < in.copyShift.size(); ++p)
            if (in.copyShift[p] != 0) changed[size_t(in.candidates[p])] = 1;
    }
    for (int t = band.start; t < band.end; ++t)
        if (TileSlot::length(TileEncoder::Internals::slot(e, t)) != 0) changed[size_t(in.candidates[size_t(t)])] = 1;
}

// Before a band runs: a prepared residual whose source rectangle (the tile
// moved by the frame's residual shift) covers a tile an earlier band changed
// would read pixels the receiver no longer holds; it is dropped, and the tile
// goes out as its rules say without it. Returns how many were dropped.
int dropResidualsOverChangedTiles(TileFrameInputs& in, IndexRange band, const std::vector<uint8_t>& changed) {
    const TileEncoder& e = *in.encoder;
    int dropped = 0;
    for (int t = band.start; t < band.end; ++t) {
        uint8_t* record = in.residualRecord(t);
        if (!record || ResidualRecord::u32(record, ResidualRecord::residualLength) == 0) continue;
        const int idx = in.candidates[size_t(t)];
        const TileGeometry g = tileGeometry(idx, e.cols, e.tile, e.width, e.height);
        const int sx = g.x0 + in.residualDx;
        const int firstRow = g.y0 / e.tile;
        const int lastRow = std::min((g.y0 + g.th - 1) / e.tile, e.rows - 1);
        const int firstCol = std::max(sx, 0) / e.tile;
        const int lastCol = std::min((sx + g.tw - 1) / e.tile, e.cols - 1);
        bool covers = false;
        for (int r = firstRow; r <= lastRow && !covers; ++r)
            for (int c = firstCol; c <= lastCol && !covers; ++c) covers = changed[size_t(r * e.cols + c)] != 0;
        if (!covers) continue;
        ResidualRecord::setU32(record, ResidualRecord::residualLength, 0);
        dropped += 1;
    }
    return dropped;
}

}  // namespace

namespace {

// One candidate slot's step: compare the tile with the reference (bringing the
// reference's rows up to date), keep its history and choose its form.
struct TileStep {
    TileFrameInputs& in;
    TileEncoder& e;
    int t;
    int idx;
    size_t i;
    TileGeometry g;
    uint8_t* s;
    TilePayloadRequest request;
    int k = 0;  // pixels that differ, when the patch scan ran
    bool changed = false;

    TileStep(TileFrameInputs& frame, int slot, uint8_t* slotBytes)
        : in(frame), e(*frame.encoder), t(slot), idx(frame.candidates[size_t(slot)]), i(size_t(idx)),
          g(tileGeometry(idx, e.cols, e.tile, e.width, e.height)), s(slotBytes) {
        request.slot = t;
        request.index = idx;
        request.geometry = g;
    }

    void compareWithReference();
    void sendExact(bool moving, bool patchAllowed, bool trial);
    void sendMotion();
    void chooseForm();
};

// The patch scan (for tiles exact on the receiver) or the row compare; either
// way the reference rows take the tile's new pixels. A tile the copy check found
// unchanged has no differences.
void TileStep::compareWithReference() {
    const size_t refBpr = size_t(e.width) * 4;
    uint8_t* ref = TileEncoder::Internals::prevRow(e, g.y0) + size_t(g.x0) * 4;
    const uint8_t* cur = in.pixels + size_t(g.y0) * in.bytesPerRow + size_t(g.x0) * 4;
    const size_t rowBytes = size_t(g.tw) * 4;
    const bool knownSame = !in.sameAsReference.empty() && in.sameAsReference[size_t(t)] != 0;
    bool scanned = false;
    changed = in.fullRefresh;
    if (in.patches) in.patches.setCount(t, 0);
    if (!in.fullRefresh && in.patches && tiles(e).lastFormat[i] == in.exactKind) {
        const int limit = std::min(g.tw * g.th / std::max(in.patchMaxDivisor, 1), in.patches.patchMax);
        if (!knownSame)
            k = patchDifferences(cur, in.bytesPerRow, ref, refBpr, g.tw, g.th, limit, in.patches.indices(t),
                                 in.patches.pixels(t));
        scanned = true;
        changed = k != 0;
    }
    if ((scanned && k == 0) || knownSame) return;
    for (int r = 0; r < g.th; ++r) {
        const uint8_t* c = cur + size_t(r) * in.bytesPerRow;
        uint8_t* p = ref + size_t(r) * refBpr;
        if (!changed) {
            if (std::memcmp(c, p, rowBytes) == 0) continue;
            changed = true;
        }
        std::memcpy(p, c, rowBytes);
    }
}

// Exact pixels: a patch when few pixels changed, else the exact payload (or its
// residual, whichever is smaller).
void TileStep::sendExact(bool moving, bool patchAllowed, bool trial) {
    if (in.patches && k >= 1 && k <= 64) {
        in.patches.setCount(t, uint32_t(k));
        tiles(e).lastFormat[i] = in.exactKind;
        if (moving) s[TileSlot::flagsOffset] = TileSlot::flagMoving;
        return;
    }
    request.moving = moving;
    request.patchAllowed = patchAllowed;
    request.trial = trial;
    encodeTilePayload(in, request);
}

void TileStep::sendMotion() {
    request.motion = true;
    request.moving = true;
    encodeTilePayload(in, request);
}

void TileStep::chooseForm() {
    if (in.fullRefresh) {
        tiles(e).history[i] = 0;
        tiles(e).still[i] = 0;
        request.patchCount = k = 0;
        return sendExact(false, false, false);
    }
    if (!changed) {
        tiles(e).history[i] = uint8_t((tiles(e).history[i] << 1) & 6);
        if (tiles(e).still[i] < 0xFFFF) tiles(e).still[i] += 1;
        if (tiles(e).lastFormat[i] == TilePacket::kindMotion && (in.refineOnStill || tiles(e).still[i] >= e.options.refineAfter) &&
            tiles(e).refineOK[i] != 0) {
            request.refined = true;
            request.patchCount = k = 0;
            sendExact(false, false, false);
        }
        return;
    }
    tiles(e).history[i] = uint8_t(((tiles(e).history[i] << 1) & 6) | 1);
    tiles(e).still[i] = 0;
    const int moves = historyBits(tiles(e).history[i]);
    const bool bigChange = in.bigChange.load(std::memory_order_relaxed);
    if (moves < e.options.motionThreshold && tiles(e).lastFormat[i] != TilePacket::kindMotion && !bigChange)
        return sendExact(false, true, false);

    // A moving tile: deferred, exact, or 4:2:0 by the frame's rules.
    if (in.motionGate && (*in.motionGate)[size_t(t)] == 0) {
        tiles(e).lastFormat[i] = TilePacket::kindMotion;
        return;
    }
    if (in.movingExact) return sendExact(true, true, false);
    if (in.usbFormatScaling) {
        if (in.highVelocity && (*in.highVelocity)[size_t(t)] == 1 && in.deep420) return sendMotion();
        return sendExact(true, true, false);
    }
    if (in.deepCode != 0 && !in.deep420) return sendExact(true, true, false);
    const bool largeRegion = request.largeRegion;
    if ((!in.exactTrial && largeRegion) || bigChange) {
        if (tiles(e).photo[i] > 0) tiles(e).photo[i] -= 1;
        return sendMotion();
    }
    if (tiles(e).photo[i] > 0 && largeRegion) {
        tiles(e).photo[i] -= 1;
        return sendMotion();
    }
    sendExact(true, true, true);
}

}  // namespace

void TileEncoder::Internals::encodeTile(TileFrameInputs& in, int t) {
    TileStep step(in, t, slot(*in.encoder, t));
    TileEncoder& e = step.e;
    TileSlot::setLength(step.s, 0);
    step.s[TileSlot::flagsOffset] = 0;
    if (uint8_t* record = in.residualRecord(t)) std::memset(record + 6, 0, ResidualRecord::data - 6);
    tiles(e).cpuOf[step.i] = currentProcessor();

    // Copies and near copies: the reference already holds the tile's new rows.
    if (!in.copyShift.empty() && in.copyShift[size_t(t)] != 0) {
        tiles(e).history[step.i] = uint8_t(((tiles(e).history[step.i] << 1) & 6) | 1);
        tiles(e).still[step.i] = 0;
        tiles(e).lastFormat[step.i] = in.copySourceKind.empty() ? 0 : in.copySourceKind[size_t(t)];
        return;
    }
    step.compareWithReference();
    step.request.largeRegion = !in.motionRegionMask || (*in.motionRegionMask)[step.i] == 0;
    step.request.patchCount = step.k;
    step.chooseForm();
}

void TileEncoder::Internals::encodeBands(TileFrameInputs& in, const std::vector<IndexRange>& bands,
                                         TileEncoder::Stats& stats, const std::function<void(int band)>& afterBand) {
    EncoderPool* pool = in.pool;
    // With residuals: the tiles earlier bands of this frame changed.
    std::vector<uint8_t> changedByBands;
    if (in.residualRecords) changedByBands.assign(size_t(in.encoder->cols) * size_t(in.encoder->rows), 0);
    for (size_t b = 0; b < bands.size(); ++b) {
        const IndexRange band = bands[b];
        const int n = band.size();
        if (in.residualRecords && b > 0)
            stats.residualBatchReplaced += dropResidualsOverChangedTiles(in, band, changedByBands);
        const auto start = std::chrono::steady_clock::now();
        const auto runSlot = [&](int t) { encodeTile(in, band.start + t); };
        if (n > 0) {
            if (pool == nullptr) {
                for (int t = 0; t < n; ++t) runSlot(t);
            } else {
                const int active = activeProcessorCount();
                const int limit = std::min(active, pool->workers() + 1);
                const int inlineLimit = pool->inlineLimit(systemUptime());
                if (n <= 128) {
                    const auto groups = distribute(n, in.maxWorkers, limit);
                    if (n <= inlineLimit || groups.size() <= 1) {
                        for (int t = 0; t < n; ++t) runSlot(t);
                    } else {
                        std::lock_guard guard(pool->runLock());
                        pool->run(groups, runSlot);
                    }
                } else {
                    // As many slices as threads that work: the pool's workers and
                    // the caller, who takes part in the run. The slots go in runs
                    // of a few, each taken in order by the next thread that is
                    // free, so that a change gathered in one part of the picture
                    // (new rows under a scroll, a window) is spread over all of
                    // them, and a thread the system holds back delays no more
                    // than the run it holds.
                    int threads = in.maxWorkers >= 1 ? in.maxWorkers : limit;
                    threads = std::max(1, std::min(threads, n));
                    const auto slices = splitIntoChunks(n, threads);
                    stats.tileSlices += int(slices.size());
                    const auto groups = distribute(int(slices.size()), in.maxWorkers, limit);
                    constexpr int slotsPerRun = 16;
                    if (int(slices.size()) <= inlineLimit || groups.size() <= 1) {
                        for (int t = 0; t < n; ++t) runSlot(t);
                    } else {
                        std::vector<IndexRange> runs;
                        for (int start = 0; start < n; start += slotsPerRun)
                            runs.push_back({start, std::min(n, start + slotsPerRun)});
                        std::lock_guard guard(pool->runLock());
                        pool->runShared(runs, int(groups.size()), [&](IndexRange run) {
                            for (int t = run.start; t < run.end; ++t) runSlot(t);
                        });
                    }
                }
            }
        }
        stats.parallelMs += millisecondsSince(start);
        if (in.residualRecords && b + 1 < bands.size()) markChangedTiles(in, band, b == 0, changedByBands);
        if (afterBand) afterBand(int(b));
    }
}

}  // namespace tarnwick
