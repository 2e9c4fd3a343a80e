// The frame encode's shift steps: the continued scroll, the residual shift
// vote, the patch records, the scroll copies and their reference rows, and the
// residual words.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "tiles/FramePlan.hpp"
#include "tiles/ResidualShiftVote.hpp"
#include "tiles/ShiftVotes.hpp"

namespace tarnwick {

namespace {

using framesteps::historyBits;
using framesteps::msSince;
using Steady = framesteps::Steady;
using Reason = TileEncoder::CandidateReason;
using Mark = TileEncoder::DirtyMark;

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

}  // namespace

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
    const bool residualsPossible = e.options.tileResidual >= 1 &&
                                   (e.options.deepFormat == 0 || e.options.deepFormat == TilePacket::kindExactDeepSDR ||
                                    e.options.deepFormat == TilePacket::kindExactDeepHDR);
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
            ResidualShiftVoteInput vin{searchFrames(),
                                       in.candidates,
                                       e.options.copyMaxShift,
                                       e.options.deepFormat != 0,
                                       predicted,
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
            if (vote.supported)
                plan.residualShift = vote.supported;
            else if (e.options.bypassResidualFrameGate)
                plan.residualShift = 0;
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
        if (!depth)
            in.exactForChainInterval = 1;
        else if (*depth > 0)
            in.exactForChainInterval = std::max(1, (plan.candidateCount + *depth - 1) / *depth);
    }
    stats.residualWordsMs = msSince(wordsStart);
}

// Pixel patches, offered when residuals are off and copies are on.
void TileEncoder::FrameSteps::preparePatchRecords() {
    if (!(plan.residualMode == TileResidual::Mode::off && e.options.tilePatch && e.options.copyMode == 1 &&
          !plan.wasFirst && (e.options.deepFormat == 0 || e.options.deepFormat == TilePacket::kindExactDeepSDR)))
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
    const int found = plan.predictedDy ? *plan.predictedDy
                                       : voteVerticalShift(searchFrames(), plan.in.candidates, e.options.copyMaxShift,
                                                           plan.runnerPtr());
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
    if (keep && copies > 0)
        keepCopies(dx, 0, copies);
    else
        dropCopies(dx);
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

}  // namespace tarnwick
