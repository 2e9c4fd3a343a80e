// The frame encode: one plan value for the frame and the named steps that fill
// it in, from the candidate tiles to the frame's packet.

#include <sched.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/Clock.hpp"
#include "tiles/ResidualShiftVote.hpp"
#include "tiles/ShiftVotes.hpp"
#include "tiles/TileBands.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePayloadEncoder.hpp"

namespace tarnwick {

namespace {

using Steady = std::chrono::steady_clock;
using Reason = TileEncoder::CandidateReason;
using Mark = TileEncoder::DirtyMark;

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

uint64_t wallClockNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

int currentCpu() {
    const int cpu = sched_getcpu();
    return cpu < 0 ? -1 : cpu;
}

// Set bits of a 3-bit history: 0, 1, 1, 2, 1, 2, 2, 3.
inline int historyBits(uint8_t h) { return (0xE994 >> (2 * (h & 7))) & 3; }

PixelRect tileRect(const TileEncoder& e, int index) {
    const TileGeometry g = tileGeometry(index, e.cols, e.tile, e.width, e.height);
    return PixelRect{double(g.x0), double(g.y0), double(g.tw), double(g.th)};
}

// Whether the tile's middle row differs from the reference.
bool middleRowDiffers(const TileEncoder& e, const uint8_t* pixels, size_t bytesPerRow, int index) {
    const TileGeometry g = tileGeometry(index, e.cols, e.tile, e.width, e.height);
    const int y = g.y0 + g.th / 2;
    return std::memcmp(pixels + size_t(y) * bytesPerRow + size_t(g.x0) * 4,
                       e.reference() + (size_t(y) * size_t(e.width) + size_t(g.x0)) * 4, size_t(g.tw) * 4) != 0;
}

// The exact kind shared by every tile the moved rectangle touches, else 0.
uint8_t sharedSourceKind(const TileEncoder& e, int index, int dx, int dy) {
    const TileGeometry g = tileGeometry(index, e.cols, e.tile, e.width, e.height);
    const int sx = g.x0 + dx, sy = g.y0 + dy;
    if (sx < 0 || sy < 0 || sx + g.tw > e.width || sy + g.th > e.height) return 0;
    const uint8_t first = tiles(e).lastFormat[size_t((sy / e.tile) * e.cols + sx / e.tile)];
    for (int r = sy / e.tile; r <= (sy + g.th - 1) / e.tile; ++r)
        for (int c = sx / e.tile; c <= (sx + g.tw - 1) / e.tile; ++c)
            if (tiles(e).lastFormat[size_t(r * e.cols + c)] != first) return 0;
    return TilePacket::isExactKind(first) ? first : 0;
}

// A tile moves fast when three sample strips match the reference only at a
// shift larger than the policy's threshold (or at none up to 16 pixels).
bool isHighVelocityTile(const TileEncoder& e, const uint8_t* pixels, size_t bytesPerRow, int index) {
    const auto known = e.formatPolicy.velocities.find(index);
    if (known != e.formatPolicy.velocities.end()) return known->second;
    const TileGeometry g = tileGeometry(index, e.cols, e.tile, e.width, e.height);
    if (g.tw < 4 || g.th < 4) return false;
    const int rowsAt[3] = {g.th / 4, g.th / 2, 3 * g.th / 4};
    const int x = g.x0 + g.tw / 4;
    const size_t stripBytes = size_t(g.tw / 2) * 4;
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
    if (matches(0, 0)) return false;
    for (int i = 1; i <= 16; ++i)
        if (matches(0, i) || matches(0, -i) || matches(i, 0) || matches(-i, 0))
            return i > e.formatPolicy.highVelocityThreshold;
    return true;
}

// Groups of 8-connected tiles (the moving tiles of a frame).
struct TileRegion {
    int size = 0;
    int first = 0;
    int label = 0;
};

std::vector<TileRegion> labelRegions(const TileEncoder& e, const std::vector<int>& candidates,
                                     const std::vector<uint8_t>& member, std::vector<int>& label) {
    std::vector<TileRegion> regions;
    std::vector<int> stack;
    for (int idx : candidates) {
        if (!member[size_t(idx)] || label[size_t(idx)] != 0) continue;
        TileRegion region{0, idx, int(regions.size()) + 1};
        stack.push_back(idx);
        label[size_t(idx)] = region.label;
        while (!stack.empty()) {
            const int cur = stack.back();
            stack.pop_back();
            region.size += 1;
            const int cr = cur / e.cols, cc = cur % e.cols;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int r2 = cr + dr, c2 = cc + dc;
                    if ((dr == 0 && dc == 0) || r2 < 0 || c2 < 0 || r2 >= e.rows || c2 >= e.cols) continue;
                    const int n2 = r2 * e.cols + c2;
                    if (member[size_t(n2)] && label[size_t(n2)] == 0) {
                        label[size_t(n2)] = region.label;
                        stack.push_back(n2);
                    }
                }
        }
        regions.push_back(region);
    }
    return regions;
}

}  // namespace

// Everything the frame decides, in the order the steps decide it.
struct FramePlan {
    explicit FramePlan(const TileEncoder::FrameInput& f) : frame(f) {}

    const TileEncoder::FrameInput& frame;
    Steady::time_point start;
    uint64_t startWallNs = 0;
    TileEncoder::Stats stats = TileEncoder::Stats::forFrame();
    bool wasFirst = false;
    std::optional<TileEncoder::ScreenEntry> screens;

    // Link and budget.
    bool usbScaling = false;
    bool allowLower = false;
    bool overBudget = false;

    // Candidates.
    int tileCount = 0;
    bool dirtyInfo = false;
    TileFrameInputs in;
    std::vector<Reason> reasons;
    int candidateCount = 0;

    // Motion rules.
    bool exactMotion = false;
    HorizontalShift::Mode hshift = HorizontalShift::Mode::off;
    TileResidual::Mode residualMode = TileResidual::Mode::off;

    // Worker pool.
    std::unique_ptr<PoolWorkInterval> poolWork;
    std::optional<SampleRunner> runner;
    const SampleRunner* runnerPtr() const { return runner ? &*runner : nullptr; }

    // Shifts.
    // The last frame's scroll, when this frame's changed rows show it too.
    std::optional<int> predictedDy;
    std::optional<int> residualShift;
    int frameDx = 0;
    int frameDy = 0;
    bool bigChange = false;

    // Bands and packets.
    std::vector<IndexRange> bands;
    bool cut = false;
    bool pipelined = false;
    uint8_t flags = 0;
    bool poolBuffers = true;
    bool emitted = false;
};

struct TileEncoder::FrameSteps {
    TileEncoder& e;
    FramePlan& plan;

    ShiftSearchFrames searchFrames() const {
        return {plan.frame.pixels, plan.frame.bytesPerRow, reinterpret_cast<const uint32_t*>(e.prev_.data()),
                e.width,           e.height,               e.tile,
                e.cols};
    }

    void beginFrame();
    void chooseCandidates();
    void chooseMotionRules();
    void joinWorkerPool();
    void checkPredictedScroll();
    void voteResidualShift();
    void preparePatchRecords();
    void findScrollCopies();
    int checkCopies(int dx, int dy);
    void keepCopies(int dx, int dy, int copies);
    void dropCopies(int dx);
    void writeCopiesToReference();
    void formResidualWords();
    void detectBigChange();
    void markSmallMotionRegions();
    void deferMotionOverBandwidth();
    void cutBands();
    void runBands();
    BandPacketInputs packetInputs(int firstSlot, int endSlot) const;
    void assembleBand(int band);
    void timeExactForChain();
    void noteMissesAndLateHits();
    void widenWatch(int index);
    Packet assembleFramePacket();
    void finishFrame();
};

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
    result.stats = std::move(plan.stats);
    return result;
}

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
    plan.startWallNs = plan.frame.captureTimeNs != 0 ? wallClockNs() : 0;
    plan.stats.cpuStart = currentCpu();
    plan.wasFirst = e.first;
    e.first = false;
    if (!plan.wasFirst) plan.screens = e.screenEntry;
    e.screenEntry.reset();

    e.residualMotion.noteCapture(plan.frame.captureTimeNs);
    e.formatPolicy.update(startNs);
    plan.usbScaling =
        e.formatPolicy.isEnabled && e.formatPolicy.isUSBSuperspeed && (e.options.deepFormat == 3 || e.options.deepFormat == 4);
    plan.allowLower = plan.usbScaling && !e.formatPolicy.isSaturated;
    plan.overBudget = e.bandwidthTracker.linkType == MotionPolicy::LinkType::usb
                          ? (e.bandwidthTracker.bitsPerSecond(plan.frame.captureTimeNs) > 2.8e9 || e.frameBudgetExhausted)
                          : e.frameBudgetExhausted;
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
        if (tiles(e).watch[i] != 0) tiles(e).watch[i] -= 1;
        tiles(e).refineOK[i] = 0;
        if (tiles(e).lastFormat[i] == TilePacket::kindMotion && (plan.allowLower || tiles(e).still[i] + 1 >= e.options.refineAfter) &&
            (e.options.refineBudget <= 0 || refineCount < e.options.refineBudget)) {
            tiles(e).refineOK[i] = 1;
            refineCount += 1;
        }
        Reason reason = Reason::reported;
        bool skip = false;
        if (!plan.wasFirst && plan.dirtyInfo) {
            if (m == int(Mark::margin)) reason = Reason::widened;
            else if (m == int(Mark::reported)) reason = Reason::reported;
            else if (m == int(Mark::clean) && tiles(e).history[i] == 0 && tiles(e).watch[i] == 0 && tiles(e).refineOK[i] == 0) skip = true;
            else if (tiles(e).history[i] != 0) reason = Reason::recent;
            else if (tiles(e).watch[i] != 0) reason = Reason::watched;
            else reason = m == int(Mark::sweep) ? Reason::swept : Reason::refine;
        }
        if (!skip && plan.overBudget) {
            const PixelRect r = tileRect(e, j);
            const bool keep = (e.cursorRect && r.intersects(*e.cursorRect)) || anyRectIntersects(e.motionRects, r) ||
                              (reason != Reason::swept && reason != Reason::refine && (tiles(e).history[i] != 0 || m != 0));
            if (!keep) {
                skip = true;
                plan.stats.droppedStaticRefreshes += 1;
            }
        }
        if (skip) {
            tiles(e).history[i] = uint8_t((tiles(e).history[i] & 3) * 2);
            if (tiles(e).still[i] < 0xFFFF) tiles(e).still[i] += 1;
            continue;
        }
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
    std::optional<int> depth;
    if (e.options.residualChainBudgetEnabled && e.residualMotion.duration <= double(e.options.residualChainIntervalNs) &&
        e.exactForChainTileCostMs)
        depth = e.chainDepthForBudget(*e.exactForChainTileCostMs, plan.candidateCount);
    e.exactForChainDepth = depth;
    plan.stats.exactForChainDepth = depth;
    if (!e.motion444 && e.lastMoving < 0.7 * e.options.maxMotionFraction * N) e.motion444 = true;
    else if (e.motion444 && e.lastMoving > e.options.maxMotionFraction * N) e.motion444 = false;
    plan.exactMotion = e.options.allMovingExact || (e.options.bandwidthCeilingBitsPerSecond <= 0 && e.options.exactOnFastLinks) ||
                       (e.options.followsMotionFlag && plan.frame.switches.exactMotion);
    const bool ceilingLow = e.options.bandwidthCeilingBitsPerSecond > 0 && e.options.bandwidthCeilingBitsPerSecond <= 3e9;
    plan.hshift = e.options.hshiftMode;
    if (plan.hshift == HorizontalShift::Mode::auto_)
        plan.hshift = plan.exactMotion ? HorizontalShift::Mode::on : HorizontalShift::Mode::off;

    TileFrameInputs& in = plan.in;
    in.fullRefresh = plan.wasFirst;
    in.exactKind = e.options.deepFormat < 2 ? TilePacket::kindExact : e.options.deepFormat;
    in.deepCode = e.options.deepFormat;
    in.deep420 = plan.frame.switches.deep420;
    in.movingExact = plan.exactMotion;
    in.exactTrial = e.motion444 && !ceilingLow ? e.options.keepMovingTilesExact : false;
    in.usbFormatScaling = plan.usbScaling;
    in.refineOnStill = plan.usbScaling && !e.formatPolicy.isSaturated;
    in.maxWorkers = e.options.maxWorkers;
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
    plan.poolWork = std::make_unique<PoolWorkInterval>(e);
    plan.in.pool = plan.poolWork->pool();
    plan.runner = plan.in.pool->sampleRunner();
}

// A scroll goes on for several frames: when the last frame scrolled by dy and
// the middle rows of sampled changed tiles equal the reference dy rows away,
// the frame scrolls by dy again and the shift votes are not needed.
void TileEncoder::FrameSteps::checkPredictedScroll() {
    const int dy = e.lastCopyDy;
    if (dy == 0 || e.options.copyMode < 1 || plan.wasFirst || plan.candidateCount < e.options.copyMinTiles) return;
    constexpr int wanted = 32;
    const int step = std::max(1, plan.candidateCount / wanted);
    int changed = 0, matched = 0;
    for (int p = 0; p < plan.candidateCount; p += step) {
        const TileGeometry g = tileGeometry(plan.in.candidates[size_t(p)], e.cols, e.tile, e.width, e.height);
        const int y = g.y0 + g.th / 2;
        if (y + dy < 0 || y + dy >= e.height) continue;
        const uint8_t* current = plan.frame.pixels + size_t(y) * plan.frame.bytesPerRow + size_t(g.x0) * 4;
        const size_t bytes = size_t(g.tw) * 4;
        if (std::memcmp(current, Internals::prevRow(e, y) + size_t(g.x0) * 4, bytes) == 0) continue;
        changed += 1;
        if (std::memcmp(current, Internals::prevRow(e, y + dy) + size_t(g.x0) * 4, bytes) == 0) matched += 1;
    }
    // Every changed sample must show the scroll, and enough of them.
    if (changed >= 8 && matched == changed) plan.predictedDy = dy;
}

// The sideways shift of the residuals (voted, or the verified prediction) and
// the residual records. A frame that goes on scrolling has none.
void TileEncoder::FrameSteps::voteResidualShift() {
    const bool residualsPossible = e.options.tileResidual >= 1 && (e.options.deepFormat == 0 || e.options.deepFormat == 3 || e.options.deepFormat == 4);
    plan.residualMode = residualsPossible ? e.options.residualMode : TileResidual::Mode::off;
    TileFrameInputs& in = plan.in;
    Stats& stats = plan.stats;
    in.residualMode = plan.residualMode;
    in.capByResidual = plan.residualMode == TileResidual::Mode::on && !e.options.measureExactResidualSizes;
    in.residualFactor = e.options.residualOverNV12Factor;
    in.exactForChainFactor = e.options.exactOverNV12Factor;
    if (plan.residualMode != TileResidual::Mode::off && !plan.wasFirst && !plan.predictedDy) {
        const auto voteStart = Steady::now();
        const auto predicted = e.residualMotion.predictedDx(std::min(e.width - 4, 32767));
        stats.residualPredictedDx = predicted;
        // The frame gate: a frame without candidates has nothing to shift.
        if (e.options.bypassResidualFrameGate || plan.candidateCount > 0) {
            stats.residualChangeGatePassed = true;
            stats.residualShiftSearched = true;
            ResidualShiftVoteInput vin{searchFrames(), in.candidates, e.options.copyMaxShift, e.options.deepFormat != 0, predicted,
                                       e.residualMotion.searchRadius()};
            ResidualShiftVote vote = residualShiftVote(vin, plan.runnerPtr());
            if (!vote.supported && (predicted || std::abs(vote.dx) >= e.options.copyMaxShift - 16)) {
                vin.searchDistance = std::min(32767, 2 * e.options.copyMaxShift);
                ResidualShiftVote second = residualShiftVote(vin, plan.runnerPtr());
                if (second.supported) {
                    if (second.method != "verified_prediction") second.method = "vote_recovery";
                    vote = second;
                }
            }
            stats.residualVotedDx = vote.dx;
            stats.residualVoteShare = vote.share;
            stats.residualVoteSamples = vote.samples;
            stats.residualShiftMethod = vote.method;
            if (vote.supported) plan.residualShift = vote.supported;
            else if (e.options.bypassResidualFrameGate) plan.residualShift = 0;
        }
        stats.residualShiftMs = msSince(voteStart);
    }
    e.residualMotion.record(plan.residualShift);
    if (!plan.residualShift) return;
    const auto wordsStart = Steady::now();
    e.residualStride_ = size_t(4) * size_t(e.tile) * size_t(e.tile) + 64;
    // The arena (16 kB per slot, 59 MB at 5K) is not cleared: every slot's
    // header is written by the residual forming and the tile step before it is
    // read, and the words only up to the length written. Clearing it faulted in
    // every page on the calling thread, a 200 ms hitch on the first frame with
    // a sideways shift; untouched pages now stay unmapped.
    if (!e.residualArena_) e.residualArena_.reset(new uint8_t[e.residualStride_ * size_t(plan.tileCount)]);
    in.residualRecords = e.residualArena_.get();
    in.residualStride = e.residualStride_;
    in.residualDx = *plan.residualShift;
    stats.residualActive = true;
    stats.residualFrameGatePassed = true;
    stats.residualDx = *plan.residualShift;
    stats.residualCandidates = plan.candidateCount;
    if (e.options.residualChainBudgetEnabled && e.options.exactOverNV12Factor > 0) {
        const auto depth = e.exactForChainDepth;
        if (!depth) in.exactForChainInterval = 1;
        else if (*depth > 0) in.exactForChainInterval = std::max(1, (plan.candidateCount + *depth - 1) / *depth);
    }
    stats.residualWordsMs = msSince(wordsStart);
}

// Pixel patches, offered when residuals are off and copies are on.
void TileEncoder::FrameSteps::preparePatchRecords() {
    if (!(plan.residualMode == TileResidual::Mode::off && e.options.tilePatch && e.options.copyMode == 1 && !plan.wasFirst &&
          (e.options.deepFormat == 0 || e.options.deepFormat == 3)))
        return;
    const int divisor = std::max(4, e.options.patchMaxDivisor);
    const int patchMax = (e.tile * e.tile / divisor) & ~1;
    const size_t stride = size_t(6) * size_t(patchMax) + 4;
    if (patchMax != e.patchMax_ || e.patchArena_.empty()) {
        e.patchArena_.assign(stride * size_t(plan.tileCount), 0);
        e.patchMax_ = patchMax;
        e.patchStride_ = stride;
    }
    plan.in.patches = PatchRecords{e.patchArena_.data(), e.patchStride_, e.patchMax_, plan.tileCount};
    plan.in.patchMaxDivisor = divisor;
    for (int t = 0; t < plan.candidateCount; ++t) plan.in.patches.setCount(t, 0);
}

// A vertical scroll, else a sideways shift, turned into copies of the moved
// reference where the tiles match it (or nearly, with patches). The sideways
// search also runs when the vertical one found a shift that gave no copies (a
// false shift in a sideways move).
void TileEncoder::FrameSteps::findScrollCopies() {
    if (!((e.options.copyMode >= 1 || plan.hshift == HorizontalShift::Mode::shadow) && !plan.wasFirst &&
          plan.candidateCount >= e.options.copyMinTiles))
        return;
    Stats& stats = plan.stats;
    const auto shiftStart = Steady::now();
    const int found = plan.predictedDy
                          ? *plan.predictedDy
                          : voteVerticalShift(searchFrames(), plan.in.candidates, e.options.copyMaxShift, plan.runnerPtr());
    stats.copyShiftMs = msSince(shiftStart);
    const int dy = e.options.copyMode >= 1 ? found : 0;
    if (dy != 0) {
        const int copies = checkCopies(0, dy);
        if (copies > 0) return keepCopies(0, dy, copies);
        dropCopies(0);
    }
    if (plan.hshift == HorizontalShift::Mode::off) return;
    const auto hStart = Steady::now();
    const int dx = voteHorizontalShift(searchFrames(), plan.in.candidates, e.options.copyMaxShift, plan.runnerPtr());
    stats.hshiftSearched = true;
    stats.hshiftCandidates = plan.candidateCount;
    stats.hshiftDx = dx;
    stats.hshiftMs = msSince(hStart);
    if (dx == 0) return;
    const int copies = checkCopies(dx, 0);
    const bool keep = e.options.copyMode >= 1 && plan.hshift == HorizontalShift::Mode::on;
    if (keep && copies > 0) keepCopies(dx, 0, copies);
    else dropCopies(dx);
}

// Runs the copy check at (dx, dy); the number of copies (near copies included).
int TileEncoder::FrameSteps::checkCopies(int dx, int dy) {
    TileFrameInputs& in = plan.in;
    const auto checkStart = Steady::now();
    const PatchRecords patches = in.patches;
    const bool nearOffered = dx != 0 && plan.hshift == HorizontalShift::Mode::on;
    if (!nearOffered) in.patches = PatchRecords{};
    Internals::findCopies(in, dx, dy);
    if (e.options.fuseCopyModel && dx == 0) plan.stats.copyModelFused = 1;
    in.patches = patches;
    plan.stats.copyCheckMs += msSince(checkStart);
    int copies = 0, near = 0;
    for (int t = 0; t < plan.candidateCount; ++t) {
        if (in.copyShift[size_t(t)] == 0) continue;
        copies += 1;
        if (in.patches && in.patches.count(t) > 0) near += 1;
    }
    if (dx != 0) plan.stats.hshiftExact = copies - near;
    in.nearCopies = near;
    return copies;
}

void TileEncoder::FrameSteps::keepCopies(int dx, int dy, int copies) {
    plan.frameDx = dx;
    plan.frameDy = dy;
    plan.in.copyDx = dx;
    plan.in.copyDy = dy;
    plan.in.copyCount = copies;
}

// Copies the frame does not send: a sideways shift in shadow mode only counts
// what it would have saved.
void TileEncoder::FrameSteps::dropCopies(int dx) {
    TileFrameInputs& in = plan.in;
    const int n = plan.candidateCount;
    if (dx != 0 && plan.hshift == HorizontalShift::Mode::shadow) {
        in.hshiftMask.assign(size_t(n), 0);
        for (int t = 0; t < n; ++t) in.hshiftMask[size_t(t)] = in.copyShift[size_t(t)] != 0;
    }
    for (int t = 0; t < n; ++t)
        if (in.copyShift[size_t(t)] != 0 && in.patches) in.patches.setCount(t, 0);
    in.copyShift.clear();
    in.nearCopies = 0;
}

// The copied tiles' new rows go into the reference once every copy test has
// read its moved source (the column-mode check wrote some already).
void TileEncoder::FrameSteps::writeCopiesToReference() {
    TileFrameInputs& in = plan.in;
    e.lastCopyTiles.clear();
    e.lastCopyDy = 0;
    if (in.copyCount <= 0) return;
    const int n = plan.candidateCount;
    in.copySourceKind.assign(size_t(n), 0);
    for (int t = 0; t < n; ++t) {
        if (in.copyShift[size_t(t)] == 0) continue;
        const int idx = in.candidates[size_t(t)];
        in.copySourceKind[size_t(t)] = sharedSourceKind(e, idx, plan.frameDx, plan.frameDy);
        if (plan.frameDx == 0) e.lastCopyTiles.push_back(idx);
    }
    const size_t refBpr = size_t(e.width) * 4;
    const uint8_t* pixels = plan.frame.pixels;
    const size_t bytesPerRow = plan.frame.bytesPerRow;
    Internals::runIndexed(in.pool, n, [&](int t) {
        if (in.copyShift[size_t(t)] == 0 || in.copyDone[size_t(t)]) return;
        const TileGeometry g = tileGeometry(in.candidates[size_t(t)], e.cols, e.tile, e.width, e.height);
        for (int r = 0; r < g.th; ++r)
            std::memcpy(e.prev_.data() + size_t(g.y0 + r) * refBpr + size_t(g.x0) * 4,
                        pixels + size_t(g.y0 + r) * bytesPerRow + size_t(g.x0) * 4, size_t(g.tw) * 4);
    });
    if (plan.frameDx == 0) e.lastCopyDy = plan.frameDy;
}

// The residual words, formed once the copies are in the reference: the receiver
// applies the copies before any tile entry, and a copied tile needs no residual.
void TileEncoder::FrameSteps::formResidualWords() {
    if (!plan.residualShift) return;
    TileFrameInputs& in = plan.in;
    const auto wordsStart = Steady::now();
    Internals::prepareShiftResiduals(in, *plan.residualShift, !e.options.measureResidualDiagnostics);
    if (e.options.measureResidualDiagnostics) {
        for (int t = 0; t < plan.candidateCount; ++t) {
            const uint8_t* record = in.residualRecord(t);
            plan.stats.residualExactSources += record[ResidualRecord::exactSource];
            if (ResidualRecord::u32(record, ResidualRecord::residualLength) > 0) plan.stats.residualWordsFormed += 1;
        }
    }
    plan.stats.residualWordsMs += msSince(wordsStart);
}

// A big change: at least the motion fraction of all tiles changed in their
// middle row, without a shift. Every changed tile then goes 4:2:0.
void TileEncoder::FrameSteps::detectBigChange() {
    plan.bigChange = false;
    if (!plan.wasFirst && e.options.bigChangeMotion && plan.dirtyInfo && !plan.exactMotion && plan.frameDx == 0 &&
        plan.frameDy == 0) {
        const double threshold = double(plan.tileCount) * e.options.maxMotionFraction;
        if (double(plan.candidateCount) >= threshold) {
            const int needed = std::max(1, int(std::ceil(threshold)));
            int differing = 0;
            for (int idx : plan.in.candidates) {
                if (middleRowDiffers(e, plan.frame.pixels, plan.frame.bytesPerRow, idx) && ++differing >= needed) {
                    plan.bigChange = true;
                    break;
                }
            }
        }
    }
    e.lastBigChange = plan.bigChange;
    plan.in.bigChange.store(plan.bigChange);
}

// Small groups of moving tiles (together at most 3 % of the picture) stay
// exact; tiles of larger moving regions may go 4:2:0.
void TileEncoder::FrameSteps::markSmallMotionRegions() {
    const int N = plan.tileCount;
    if (!(e.options.smallMotionRegions && N >= 256 && e.options.keepMovingTilesExact && !plan.wasFirst && !plan.bigChange)) return;
    const int R = int(std::ceil(N * 0.03));
    std::vector<int> label(size_t(N), 0);
    std::vector<uint8_t> moving(size_t(N), 0);
    for (int idx : plan.in.candidates) {
        const size_t i = size_t(idx);
        const bool isMoving =
            1 + historyBits(tiles(e).history[i] & 3) >= e.options.motionThreshold || tiles(e).lastFormat[i] == TilePacket::kindMotion;
        if (isMoving && middleRowDiffers(e, plan.frame.pixels, plan.frame.bytesPerRow, idx)) moving[i] = 1;
    }
    const std::vector<TileRegion> regions = labelRegions(e, plan.in.candidates, moving, label);
    std::vector<TileRegion> sorted = regions;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TileRegion& a, const TileRegion& b) {
        return a.size != b.size ? a.size < b.size : a.first < b.first;
    });
    std::vector<uint8_t> small(regions.size() + 1, 0);
    int total = 0;
    for (const TileRegion& region : sorted) {
        if (region.size >= R) break;
        total += region.size;
        if (total > R) break;
        small[size_t(region.label)] = 1;
    }
    std::vector<uint8_t> mask(size_t(N), 1);
    for (int j = 0; j < N; ++j)
        if (label[size_t(j)] != 0 && !small[size_t(label[size_t(j)])]) mask[size_t(j)] = 0;
    plan.in.motionRegionMask = std::move(mask);
}

// Under a bandwidth ceiling, a token bucket admits moving tiles in screen
// priority order (cursor, motion rectangles, the rest); the others wait.
void TileEncoder::FrameSteps::deferMotionOverBandwidth() {
    if (!(e.options.bandwidthCeilingBitsPerSecond > 0 && e.options.perTileWireDeferral)) return;
    TileFrameInputs& in = plan.in;
    const uint64_t captureTimeNs = plan.frame.captureTimeNs;
    const double rate = e.options.bandwidthCeilingBitsPerSecond * 0.125;
    double elapsed = 1.0 / 60.0;
    if (e.bandwidthLastNs != 0)
        elapsed = captureTimeNs > e.bandwidthLastNs ? double(captureTimeNs - e.bandwidthLastNs) / 1e9 : 0.0;
    e.bandwidthLastNs = captureTimeNs;
    e.bandwidthTokensBytes = std::min(rate / 60.0, e.bandwidthTokensBytes + elapsed * rate);
    const bool deep420 = plan.frame.switches.deep420;
    const double bytesPerPixel = (plan.exactMotion || (e.options.deepFormat != 0 && !deep420)) ? 4.0 : 1.5;
    std::vector<size_t> order(in.candidates.size());
    for (size_t p = 0; p < order.size(); ++p) order[p] = p;
    if (e.cursorRect || !e.motionRects.empty())
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return e.tileComesBefore(in.candidates, a, b); });
    std::vector<uint8_t> gate(in.candidates.size(), 1);
    double admitted = 0;
    int deferred = 0;
    for (size_t p : order) {
        const size_t i = size_t(in.candidates[p]);
        const bool isMoving = 1 + historyBits(tiles(e).history[i] & 127) >= e.options.motionThreshold ||
                              tiles(e).lastFormat[i] == TilePacket::kindMotion || plan.bigChange;
        if (!isMoving) continue;
        if (plan.usbScaling && !(in.highVelocity && (*in.highVelocity)[p])) continue;
        const TileGeometry g = tileGeometry(int(i), e.cols, e.tile, e.width, e.height);
        const double cost = bytesPerPixel * g.tw * g.th;
        if (admitted + cost > e.bandwidthTokensBytes) {
            gate[p] = 0;
            deferred += 1;
        } else {
            admitted += cost;
        }
    }
    e.bandwidthTokensBytes = std::max(0.0, e.bandwidthTokensBytes - admitted);
    plan.stats.bandwidthDeferred = deferred;
    plan.stats.bandwidthAdmittedBytes = int64_t(std::llround(admitted));
    in.motionGate = std::move(gate);
}

// The bands of slots, the header flags and the packet buffers.
void TileEncoder::FrameSteps::cutBands() {
    const int n = plan.candidateCount;
    const int bandCount = plan.frame.bandCount;
    plan.cut = bandCount >= 2 && plan.frame.emit && n >= e.options.bandMinTiles;
    if (plan.cut) {
        const int size = (n + bandCount - 1) / bandCount;
        for (int s = 0; s < n; s += size) plan.bands.push_back({s, std::min(s + size, n)});
    } else {
        plan.bands.push_back({0, n});
    }
    const double stall = plan.frame.stallMs ? *plan.frame.stallMs : e.stallDurationMs;
    plan.stats.stallDurationMs = stall;
    plan.stats.isHitchStall = stall > e.options.hitchBudgetMs;
    plan.flags = uint8_t((plan.wasFirst ? TilePacket::flagFullRefresh : 0) | (e.options.displayP3 ? TilePacket::flagDisplayP3 : 0) |
                         (stall > e.options.hitchBudgetMs ? TilePacket::flagHitch : 0));
    plan.poolBuffers = e.options.residentPackets && !(e.options.followsAssemblyFlag && plan.frame.switches.assembleFresh);
    const bool bandPipeline = e.options.bandPipelineOverride ? *e.options.bandPipelineOverride
                                                     : (e.options.followsBandPipelineFlag && plan.frame.switches.bandPipeline);
    plan.pipelined = plan.cut && bandPipeline;
    e.lastFrameHadBands = false;
    plan.stats.serialMs = msSince(plan.start);
}

// The band runner; after each band its residuals are checked against the
// receiver's order and, when pipelined, its packet goes out.
void TileEncoder::FrameSteps::runBands() {
    Internals::encodeBands(plan.in, plan.bands, plan.stats, [&](int b) {
        const IndexRange band = plan.bands[size_t(b)];
        if (plan.in.residualRecords) plan.stats.residualBatchReplaced += Internals::keepResidualSourcesExact(plan.in, band);
        if (plan.pipelined) assembleBand(b);
    });
}

BandPacketInputs TileEncoder::FrameSteps::packetInputs(int firstSlot, int endSlot) const {
    BandPacketInputs bp;
    bp.firstSlot = firstSlot;
    bp.endSlot = endSlot;
    bp.flags = plan.flags;
    bp.captureTimeNs = plan.frame.captureTimeNs;
    bp.sequence = e.seq;
    bp.screens = plan.screens;
    bp.usePoolBuffer = plan.poolBuffers;
    return bp;
}

void TileEncoder::FrameSteps::assembleBand(int b) {
    const IndexRange band = plan.bands[size_t(b)];
    const auto assembleStart = Steady::now();
    BandPacketInputs bp = packetInputs(band.start, band.end);
    bp.firstBand = b == 0;
    const bool last = b + 1 == int(plan.bands.size());
    bp.moreBands = !last;
    Stats bandStats;
    Packet packet = Internals::buildBandPacket(e, plan.in, bp, bandStats);
    const double assembleMs = msSince(assembleStart);
    const size_t framing = e.options.packetType ? TilePacket::framingSize : 0;
    const uint8_t* body = packet.view().data() + framing;
    const bool hasEntries = TilePacket::getU32(body + 24) > 0;
    const auto emitStart = Steady::now();
    if (hasEntries || (last && plan.emitted)) {
        plan.frame.emit(packet, last, packet.size() - framing);
        plan.emitted = true;
        bandStats.outBytes += int64_t(packet.size() - framing);
    }
    bandStats.assembleMs += assembleMs;
    bandStats.emitMs += msSince(emitStart);
    plan.stats.merge(bandStats);
}

// The measured cost of the exact-for-chain trials, which sizes the next
// frame's chain depth.
void TileEncoder::FrameSteps::timeExactForChain() {
    if (!(e.options.residualChainBudgetEnabled && plan.residualShift && *plan.residualShift != 0 && e.options.exactOverNV12Factor > 0))
        return;
    int attempts = 0;
    double totalMs = 0;
    for (int t = 0; t < plan.candidateCount; ++t) {
        const uint64_t ns = ResidualRecord::u64(plan.in.residualRecord(t), ResidualRecord::exactForChainNs);
        if (ns == 0) continue;
        attempts += 1;
        totalMs += double(ns) / 1e6;
    }
    plan.stats.exactForChainAttempts = attempts;
    plan.stats.exactForChainMs = totalMs;
    if (attempts >= 32) {
        const double mean = totalMs / attempts;
        e.exactForChainTileCostMs = e.exactForChainTileCostMs ? 0.5 * *e.exactForChainTileCostMs + 0.5 * mean : mean;
    }
}

// Tiles that changed although the capture did not report them: counted by the
// reason they were looked at; a swept tile widens the watch around it.
void TileEncoder::FrameSteps::noteMissesAndLateHits() {
    Stats& stats = plan.stats;
    for (size_t p = 0; p < plan.in.candidates.size(); ++p) {
        const int idx = plan.in.candidates[p];
        if (plan.reasons[p] == Reason::reported || (tiles(e).history[size_t(idx)] & 1) == 0) continue;
        switch (plan.reasons[p]) {
        case Reason::widened: stats.missWidened += 1; break;
        case Reason::recent: stats.missRecent += 1; break;
        case Reason::watched: stats.missWatched += 1; break;
        case Reason::swept:
            stats.missSwept += 1;
            stats.lateTiles.push_back(idx);
            widenWatch(idx);
            break;
        case Reason::reported:
        case Reason::refine: break;
        }
    }
}

void TileEncoder::FrameSteps::widenWatch(int idx) {
    const size_t i = size_t(idx);
    tiles(e).lateHits[i] = uint8_t(std::min(tiles(e).lateHits[i] + 1, 6));
    const int shift = tiles(e).lateHits[i] < 2 ? 0 : tiles(e).lateHits[i] - 1;
    const uint16_t length = uint16_t(std::min<long>(long(e.options.watchFrames) << shift, 65535));
    const int c = idx % e.cols, r = idx / e.cols;
    const auto widen = [&](int cc, int rr) {
        if (cc < 0 || rr < 0 || cc >= e.cols || rr >= e.rows) return;
        auto& w = tiles(e).watch[size_t(rr * e.cols + cc)];
        w = std::max(w, length);
    };
    widen(c, r);
    widen(c - 1, r);
    widen(c + 1, r);
    widen(c, r - 1);
    widen(c, r + 1);
}

// The whole frame's packet, unless its bands went out already (then an empty
// packet, or one empty frame packet when no band had anything to send).
TileEncoder::Packet TileEncoder::FrameSteps::assembleFramePacket() {
    Stats& stats = plan.stats;
    if (plan.pipelined) {
        e.lastFrameHadBands = plan.emitted;
        if (plan.emitted) return {};
        Stats assembled;
        Packet packet = Internals::buildBandPacket(e, plan.in, packetInputs(0, 0), assembled);
        stats.merge(assembled);
        return packet;
    }
    const auto assembleStart = Steady::now();
    Stats assembled;
    Packet packet = Internals::buildBandPacket(e, plan.in, packetInputs(0, plan.candidateCount), assembled);
    assembled.outBytes = int64_t(packet.size() - (e.options.packetType ? TilePacket::framingSize : 0));
    stats.merge(assembled);
    stats.assembleMs += msSince(assembleStart);
    stats.emitMs += msSince(assembleStart);
    return packet;
}

// Processor counts, the link tracker, the frame's times and the sequence; the
// work interval ends.
void TileEncoder::FrameSteps::finishFrame() {
    Stats& stats = plan.stats;
    if (stats.tilesPerCPU.size() < size_t(Stats::cpuBuckets)) stats.tilesPerCPU.assign(size_t(Stats::cpuBuckets), 0);
    for (int idx : plan.in.candidates) stats.tilesPerCPU[size_t(tiles(e).cpuOf[size_t(idx)] & 31)] += 1;
    stats.cpuEnd = currentCpu();
    e.lastMoving = stats.moving;
    e.bandwidthTracker.record(uint64_t(std::max<int64_t>(stats.outBytes, 0)), plan.frame.captureTimeNs);
    stats.ms = msSince(plan.start);
    if (plan.frame.captureTimeNs != 0 && std::isfinite(stats.ms)) {
        const double lag = stats.ms + (double(plan.startWallNs) - double(plan.frame.captureTimeNs)) / 1e6;
        if (lag >= 0) stats.captureToEncodedMs = lag;
    }
    e.seq += 1;
    plan.poolWork.reset();
}

TileEncoder::FrameSwitches TileEncoder::readFrameSwitches() const {
    FrameSwitches switches;
    if (options.followsMotionFlag) {
        if (auto text = motionFlagFileContents(systemUptime())) {
            switches.exactMotion = trimmedLowercase(*text).find("exactmotion") != std::string::npos;
        }
    }
    if (options.followsAssemblyFlag) switches.assembleFresh = assembleFreshEnabled(systemUptime());
    if (!options.bandPipelineOverride && options.followsBandPipelineFlag) switches.bandPipeline = bandPipelineEnabled(systemUptime());
    switches.deep420 = deep420Enabled();
    return switches;
}

}  // namespace tarnwick
