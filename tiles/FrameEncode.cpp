// The frame encode: the outline of named steps over the frame's plan, and the
// steps that open the frame (candidates, motion rules, the worker pool) and
// close it.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cassert>

#include "platform/Clock.hpp"
#include "tiles/FramePlan.hpp"
#include "tiles/TileBands.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {

namespace {

using framesteps::historyBits;
using framesteps::msSince;
using Steady = framesteps::Steady;
using Reason = TileEncoder::CandidateReason;
using Mark = TileEncoder::DirtyMark;

// Uses the system clock because the result is compared with the frame's capture time; it can jump,
// so durations come from the steady clock instead.
uint64_t wallClockNs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

int currentCpu() {
    const int cpu = sched_getcpu();
    return cpu < 0 ? -1 : cpu;
}

PixelRect tileRect(const TileEncoder& e, int index) {
    const TileGeometry g = tileGeometry(index, e.cols, e.tile, e.width, e.height);
    return PixelRect{double(g.x0), double(g.y0), double(g.tw), double(g.th)};
}

// A tile moves fast when three sample strips match the reference only at a
// shift larger than the policy's threshold (or at none up to 16 pixels).
bool isHighVelocityTile(const TileEncoder& e, const uint8_t* pixels, size_t bytesPerRow, int index) {
    // An answer already in the policy's map wins and no pixels are compared; this function never
    // adds to the map.
    const auto known = e.formatPolicy.velocities.find(index);
    if (known != e.formatPolicy.velocities.end()) return known->second;
    const TileGeometry g = tileGeometry(index, e.cols, e.tile, e.width, e.height);
    if (g.tw < 4 || g.th < 4) return false;
    // For a 64 x 64 tile the strips lie in rows 16, 32 and 48, from column 16, and are 32 pixels
    // (128 bytes) wide.
    const int rowsAt[3] = {g.th / 4, g.th / 2, 3 * g.th / 4};
    const int x = g.x0 + g.tw / 4;
    const size_t stripBytes = size_t(g.tw / 2) * 4;
    // The new pixels stay in place and the reference is read at the shifted position. The two
    // differ in stride: the input uses bytesPerRow, the reference is packed at width * 4. A shift
    // that takes a strip outside the picture counts as no match, which also keeps memcmp inside
    // the reference.
    const auto matches = [&](int dx, int dy) {
        for (int r : rowsAt) {
            const int y = g.y0 + r;
            const int sx = x + dx, sy = y + dy;
            if (sx < 0 || sy < 0 || sx + g.tw / 2 > e.width || sy >= e.height) return false;
            if (std::memcmp(pixels + size_t(y) * bytesPerRow + size_t(x) * 4,
                            e.reference() + (size_t(sy) * size_t(e.width) + size_t(sx)) * 4, stripBytes) != 0)
                return false;
        }
        return true;
    };
    // Strips that match in place mean no motion was seen, so the tile is not fast.
    if (matches(0, 0)) return false;
    // Distances grow from 1 along the axes only, so the first match is the smallest shift. With a
    // threshold of 8, a match at 5 returns false and one at 12 returns true.
    for (int i = 1; i <= 16; ++i)
        if (matches(0, i) || matches(0, -i) || matches(i, 0) || matches(-i, 0))
            return i > e.formatPolicy.highVelocityThreshold;
    return true;
}

}  // namespace

// The steps hand results to each other through the plan and the encoder's fields, so their order
// matters: chooseMotionRules needs the candidates and flags set before it, and detectBigChange
// must precede the two motion steps that read its result.
TileEncoder::FrameResult TileEncoder::encodeFrame(const FrameInput& frame) {
    const auto serial = serialUse_.enter();
    assert(frame.pixels != nullptr && frame.bytesPerRow >= size_t(width) * 4);
    FramePlan plan(frame);
    FrameSteps steps{*this, plan};
    steps.beginFrame();
    steps.chooseCandidates();
    steps.chooseMotionRules();
    steps.joinWorkerPool();
    steps.checkPredictedScroll();
    steps.voteResidualShift();
    steps.preparePatchRecords();
    steps.findScrollCopies();
    steps.writeCopiesToReference();
    steps.formResidualWords();
    steps.detectBigChange();
    steps.markSmallMotionRegions();
    steps.deferMotionOverBandwidth();
    steps.cutBands();
    steps.runBands();
    steps.timeExactForChain();
    steps.noteMissesAndLateHits();
    FrameResult result;
    result.packet = steps.assembleFramePacket();
    steps.finishFrame();
    // The statistics are moved out only after finishFrame, which still writes the times and
    // processor counts.
    result.stats = std::move(plan.stats);
    return result;
}

// Packs the separate arguments into a FrameInput. The pixels, tile set and mask are passed on as
// pointers, so they must stay valid until the call returns.
TileEncoder::FrameResult TileEncoder::encodeFrame(const uint8_t* pixels, size_t bytesPerRow,
                                                  const std::unordered_set<int>* dirtyTileSet,
                                                  const std::vector<uint8_t>* dirtyTileMask, uint64_t captureTimeNs,
                                                  int bandCount, std::optional<PixelRect> cursorArg,
                                                  std::optional<std::vector<PixelRect>> motionArg,
                                                  std::optional<double> stallMs, const BandEmitter& emit) {
    FrameInput frame;
    frame.pixels = pixels;
    frame.bytesPerRow = bytesPerRow;
    frame.dirtyTileSet = dirtyTileSet;
    frame.dirtyTileMask = dirtyTileMask;
    frame.captureTimeNs = captureTimeNs;
    frame.bandCount = bandCount;
    frame.cursorRect = std::move(cursorArg);
    frame.motionRects = std::move(motionArg);
    frame.stallMs = stallMs;
    frame.emit = emit;
    frame.switches = readFrameSwitches();
    return encodeFrame(frame);
}

// The frame's clocks and statistics, the full-refresh flag and the screens
// entry; the link's format policy and the budget.
void TileEncoder::FrameSteps::beginFrame() {
    plan.start = Steady::now();
    const uint64_t startNs = uptimeNanoseconds();
    // A capture time of 0 means none was given; finishFrame then leaves the capture lag unset.
    plan.startWallNs = plan.frame.captureTimeNs != 0 ? wallClockNs() : 0;
    plan.stats.cpuStart = currentCpu();
    plan.wasFirst = e.first;
    e.first = false;
    // The entry serves one frame at most: it is cleared below even when a first frame does not
    // take it.
    if (!plan.wasFirst) plan.screens = e.screenEntry;
    e.screenEntry.reset();

    e.residualMotion.noteCapture(plan.frame.captureTimeNs);
    // The policy is updated before the flags below are derived from it, so they all describe the
    // same state.
    e.formatPolicy.update(startNs);
    plan.usbScaling =
        e.formatPolicy.isEnabled && e.formatPolicy.isUSBSuperspeed &&
        (e.options.deepFormat == TilePacket::kindExactDeepSDR || e.options.deepFormat == TilePacket::kindExactDeepHDR);
    plan.allowLower = plan.usbScaling && !e.formatPolicy.isSaturated;
    // On a USB link a measured rate above 2.8e9 bits per second also counts as over budget; on
    // other links only the exhausted flag does.
    plan.overBudget =
        e.bandwidthTracker.linkType == MotionPolicy::LinkType::usb
            ? (e.bandwidthTracker.bitsPerSecond(plan.frame.captureTimeNs) > 2.8e9 || e.frameBudgetExhausted)
            : e.frameBudgetExhausted;
    // A missing cursor or motion argument keeps the value of an earlier frame, while an empty list
    // of motion rectangles clears the old ones.
    if (plan.frame.cursorRect) e.cursorRect = plan.frame.cursorRect;
    if (plan.frame.motionRects) e.motionRects = *plan.frame.motionRects;
}

// The tiles this frame looks at, each with the reason it is looked at; the rest
// only age. Over budget, only the cursor, the motion rectangles and tiles that
// changed lately stay.
void TileEncoder::FrameSteps::chooseCandidates() {
    const int N = e.cols * e.rows;
    plan.tileCount = N;
    const auto* mask = plan.frame.dirtyTileMask;
    const auto* set = plan.frame.dirtyTileSet;
    // A mask of the wrong size is ignored in favour of the set. With neither, every tile counts as
    // reported and none is skipped as clean.
    const bool maskValid = mask && int(mask->size()) == N;
    plan.dirtyInfo = maskValid || set != nullptr;
    TileFrameInputs& in = plan.in;
    in.encoder = &e;
    in.pixels = plan.frame.pixels;
    in.bytesPerRow = plan.frame.bytesPerRow;
    int refineCount = 0;
    for (int j = 0; j < N; ++j) {
        const size_t i = size_t(j);
        const int m = maskValid ? (*mask)[i] : (set ? int(set->count(j)) : int(Mark::reported));
        // The countdown runs before the skip test, so a clean tile whose watch was 1 can already
        // be skipped in this frame.
        if (tiles(e).watch[i] != 0) tiles(e).watch[i] -= 1;
        tiles(e).refineOK[i] = 0;
        // The + 1 counts the current frame: with refineAfter 3, a tile with still 2 qualifies.
        // With allowLower no stillness is needed. A refineBudget of 0 or less means no limit;
        // otherwise the slots go to the lowest tile indices first.
        if (tiles(e).lastFormat[i] == TilePacket::kindMotion &&
            (plan.allowLower || tiles(e).still[i] + 1 >= e.options.refineAfter) &&
            (e.options.refineBudget <= 0 || refineCount < e.options.refineBudget)) {
            tiles(e).refineOK[i] = 1;
            refineCount += 1;
        }
        Reason reason = Reason::reported;
        bool skip = false;
        if (!plan.wasFirst && plan.dirtyInfo) {
            // The mark is tested before the tile's own state. A clean tile is skipped only when
            // history, watch and refineOK are all zero; otherwise the first of history and watch
            // that is set gives the reason.
            if (m == int(Mark::margin))
                reason = Reason::widened;
            else if (m == int(Mark::reported))
                reason = Reason::reported;
            else if (m == int(Mark::clean) && tiles(e).history[i] == 0 && tiles(e).watch[i] == 0 &&
                     tiles(e).refineOK[i] == 0)
                skip = true;
            else if (tiles(e).history[i] != 0)
                reason = Reason::recent;
            else if (tiles(e).watch[i] != 0)
                reason = Reason::watched;
            else
                reason = m == int(Mark::sweep) ? Reason::swept : Reason::refine;
        }
        if (!skip && plan.overBudget) {
            const PixelRect r = tileRect(e, j);
            const bool keep =
                (e.cursorRect && r.intersects(*e.cursorRect)) || anyRectIntersects(e.motionRects, r) ||
                (reason != Reason::swept && reason != Reason::refine && (tiles(e).history[i] != 0 || m != 0));
            if (!keep) {
                skip = true;
                plan.stats.droppedStaticRefreshes += 1;
            }
        }
        if (skip) {
            // Shifts the history by one frame and keeps three bits: 7 becomes 6, then 4, then 0,
            // so three skipped frames in a row empty it.
            tiles(e).history[i] = uint8_t((tiles(e).history[i] & 3) * 2);
            // Stops at 0xFFFF so that a long-still tile does not wrap round to 0 and look freshly
            // changed.
            if (tiles(e).still[i] < 0xFFFF) tiles(e).still[i] += 1;
            continue;
        }
        // Candidates and reasons grow together, so position p means the same tile in both; later
        // per-candidate arrays use that position too.
        in.candidates.push_back(j);
        plan.reasons.push_back(reason);
    }
    std::fill(tiles(e).examined.begin(), tiles(e).examined.end(), 0);
    e.reportedTiles.clear();
    for (size_t p = 0; p < in.candidates.size(); ++p) {
        tiles(e).examined[size_t(in.candidates[p])] = 1;
        if (plan.reasons[p] == Reason::reported) e.reportedTiles.push_back(in.candidates[p]);
    }
    plan.candidateCount = int(in.candidates.size());
}

// The chain depth, the 4:4:4 hysteresis, exact motion and the frame's policy
// flags for the tile step.
void TileEncoder::FrameSteps::chooseMotionRules() {
    const int N = plan.tileCount;
    // The depth stays empty unless the budget is enabled, the capture duration is within the
    // configured interval and a tile cost has been measured. Storing the empty value also clears
    // an earlier frame's depth.
    std::optional<int> depth;
    if (e.options.residualChainBudgetEnabled &&
        e.residualMotion.duration <= double(e.options.residualChainIntervalNs) && e.exactForChainTileCostMs)
        depth = e.chainDepthForBudget(*e.exactForChainTileCostMs, plan.candidateCount);
    e.exactForChainDepth = depth;
    plan.stats.exactForChainDepth = depth;
    // Uses the previous frame's moving count. With 1000 tiles and a fraction of 0.2, 4:4:4 turns
    // on below 140 moving tiles and off above 200; between the two it keeps its state, so it does
    // not flip on small changes.
    if (!e.motion444 && e.lastMoving < 0.7 * e.options.maxMotionFraction * N)
        e.motion444 = true;
    else if (e.motion444 && e.lastMoving > e.options.maxMotionFraction * N)
        e.motion444 = false;
    // A ceiling of 0 or less means no ceiling, and only then does exactOnFastLinks count.
    plan.exactMotion = e.options.allMovingExact ||
                       (e.options.bandwidthCeilingBitsPerSecond <= 0 && e.options.exactOnFastLinks) ||
                       (e.options.followsMotionFlag && plan.frame.switches.exactMotion);
    const bool ceilingLow =
        e.options.bandwidthCeilingBitsPerSecond > 0 && e.options.bandwidthCeilingBitsPerSecond <= 3e9;
    plan.hshift = e.options.hshiftMode;
    // The automatic mode follows exactMotion, so it must be resolved after that flag is set.
    if (plan.hshift == HorizontalShift::Mode::auto_)
        plan.hshift = plan.exactMotion ? HorizontalShift::Mode::on : HorizontalShift::Mode::off;

    TileFrameInputs& in = plan.in;
    in.fullRefresh = plan.wasFirst;
    // From 2 upwards the deep format number is itself the packet kind.
    in.exactKind = e.options.deepFormat < 2 ? TilePacket::kindExact : e.options.deepFormat;
    in.deepCode = e.options.deepFormat;
    in.deep420 = plan.frame.switches.deep420;
    in.movingExact = plan.exactMotion;
    in.exactTrial = e.motion444 && !ceilingLow ? e.options.keepMovingTilesExact : false;
    in.usbFormatScaling = plan.usbScaling;
    in.refineOnStill = plan.usbScaling && !e.formatPolicy.isSaturated;
    in.maxWorkers = e.options.maxWorkers;
    // Flags are made only on a saturated link that scales formats, one per candidate in the same
    // order. When they are absent and scaling is on, deferMotionOverBandwidth holds back no tile.
    if (plan.usbScaling && e.formatPolicy.isSaturated && !plan.wasFirst) {
        std::vector<uint8_t> fast(in.candidates.size(), 0);
        for (size_t p = 0; p < fast.size(); ++p)
            fast[p] = isHighVelocityTile(e, plan.frame.pixels, plan.frame.bytesPerRow, in.candidates[p]);
        in.highVelocity = std::move(fast);
    }
}

// The encoder pool (when the encoder uses one), joined to its work interval.
void TileEncoder::FrameSteps::joinWorkerPool() {
    if (!e.options.usePool) return;
    // The plan owns the work interval, which stays open over all the steps until finishFrame
    // resets it.
    plan.poolWork = std::make_unique<PoolWorkInterval>(e);
    plan.in.pool = plan.poolWork->pool();
    plan.runner = plan.in.pool->sampleRunner();
}

// Processor counts, the link tracker, the frame's times and the sequence; the
// work interval ends.
void TileEncoder::FrameSteps::finishFrame() {
    Stats& stats = plan.stats;
    if (stats.tilesPerCPU.size() < size_t(Stats::cpuBuckets)) stats.tilesPerCPU.assign(size_t(Stats::cpuBuckets), 0);
    // The mask folds higher processor numbers into 32 buckets: processor 35 counts in bucket 3.
    for (int idx : plan.in.candidates) stats.tilesPerCPU[size_t(tiles(e).cpuOf[size_t(idx)] & 31)] += 1;
    stats.cpuEnd = currentCpu();
    // Kept for the 4:4:4 hysteresis of the next frame.
    e.lastMoving = stats.moving;
    // A negative size is recorded as 0, since the unsigned cast would turn it into a huge number.
    e.bandwidthTracker.record(uint64_t(std::max<int64_t>(stats.outBytes, 0)), plan.frame.captureTimeNs);
    stats.ms = msSince(plan.start);
    if (plan.frame.captureTimeNs != 0 && std::isfinite(stats.ms)) {
        // Adds the wait before encoding to the encode time: captured 4 ms before the start and
        // encoded in 6 ms gives 10 ms. A negative sum, possible when the clocks disagree, is not
        // reported.
        const double lag = stats.ms + (double(plan.startWallNs) - double(plan.frame.captureTimeNs)) / 1e6;
        if (lag >= 0) stats.captureToEncodedMs = lag;
    }
    e.seq += 1;
    plan.poolWork.reset();
}

// Called for the overload with separate arguments; a caller that fills its own FrameInput supplies
// the switches itself.
TileEncoder::FrameSwitches TileEncoder::readFrameSwitches() { return switchReader_->read(options, systemUptime()); }

}  // namespace tarnwick
