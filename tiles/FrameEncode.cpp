// The frame encode: chooses the candidate tiles, searches shifts, prepares
// residuals, copies and patches, runs the band runner and assembles the packets.

#include <sched.h>

#include <algorithm>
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
    const uint8_t first = e.lastFormat[size_t((sy / e.tile) * e.cols + sx / e.tile)];
    for (int r = sy / e.tile; r <= (sy + g.th - 1) / e.tile; ++r)
        for (int c = sx / e.tile; c <= (sx + g.tw - 1) / e.tile; ++c)
            if (e.lastFormat[size_t(r * e.cols + c)] != first) return 0;
    return (first == 1 || first == 3 || first == 4) ? first : 0;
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

}  // namespace

TileEncoder::FrameResult TileEncoder::encodeFrame(const uint8_t* pixels, size_t bytesPerRow,
                                                  const std::unordered_set<int>* dirtyTileSet,
                                                  const std::vector<uint8_t>* dirtyTileMask, uint64_t captureTimeNs,
                                                  int bandCount, std::optional<PixelRect> cursorArg,
                                                  std::optional<std::vector<PixelRect>> motionArg,
                                                  std::optional<double> stallMs, const BandEmitter& emit) {
    // 1-2.
    const auto start = Steady::now();
    const uint64_t startNs = uptimeNanoseconds();
    const uint64_t startWallNs = captureTimeNs != 0 ? wallClockNs() : 0;
    Stats stats = Stats::forFrame();
    stats.cpuStart = currentCpu();
    const bool wasFirst = first;
    first = false;
    std::optional<ScreenEntry> screens;
    if (!wasFirst) screens = screenEntry;
    screenEntry.reset();

    // 3-4.
    residualMotion.noteCapture(captureTimeNs);
    formatPolicy.update(startNs);
    const bool usbScaling = formatPolicy.isEnabled && formatPolicy.isUSBSuperspeed && (deepFormat == 3 || deepFormat == 4);
    const bool allowLower = usbScaling && !formatPolicy.isSaturated;
    const bool overBudget = bandwidthTracker.linkType == MotionPolicy::LinkType::usb
                                ? (bandwidthTracker.bitsPerSecond(captureTimeNs) > 2.8e9 || frameBudgetExhausted)
                                : frameBudgetExhausted;
    if (cursorArg) cursorRect = cursorArg;
    if (motionArg) motionRects = *motionArg;

    // 5. Candidates.
    const int N = cols * rows;
    const bool maskValid = dirtyTileMask && int(dirtyTileMask->size()) == N;
    const bool dirtyInfo = maskValid || dirtyTileSet != nullptr;
    TileFrameInputs in;
    in.encoder = this;
    in.pixels = pixels;
    in.bytesPerRow = bytesPerRow;
    std::vector<uint8_t> reasons;
    int refineCount = 0;
    for (int j = 0; j < N; ++j) {
        const size_t i = size_t(j);
        const int m = maskValid ? (*dirtyTileMask)[i] : (dirtyTileSet ? int(dirtyTileSet->count(j)) : 1);
        if (watch[i] != 0) watch[i] -= 1;
        refineOK[i] = 0;
        if (lastFormat[i] == TilePacket::kindMotion && (allowLower || still[i] + 1 >= refineAfter) &&
            (refineBudget <= 0 || refineCount < refineBudget)) {
            refineOK[i] = 1;
            refineCount += 1;
        }
        int reason = 0;
        bool skip = false;
        if (!wasFirst && dirtyInfo) {
            if (m == 2) reason = 1;
            else if (m == 1) reason = 0;
            else if (m == 0 && history[i] == 0 && watch[i] == 0 && refineOK[i] == 0) skip = true;
            else reason = history[i] != 0 ? 2 : (watch[i] != 0 ? 5 : (m == 3 ? 3 : 4));
        }
        if (!skip && overBudget) {
            const PixelRect r = tileRect(*this, j);
            const bool keep = (cursorRect && r.intersects(*cursorRect)) || anyRectIntersects(motionRects, r) ||
                              (reason != 3 && reason != 4 && (history[i] != 0 || m != 0));
            if (!keep) {
                skip = true;
                stats.droppedStaticRefreshes += 1;
            }
        }
        if (skip) {
            history[i] = uint8_t((history[i] & 3) * 2);
            if (still[i] < 0xFFFF) still[i] += 1;
            continue;
        }
        in.candidates.push_back(j);
        reasons.push_back(uint8_t(reason));
    }
    std::fill(examined.begin(), examined.end(), 0);
    reportedTiles.clear();
    for (size_t p = 0; p < in.candidates.size(); ++p) {
        examined[size_t(in.candidates[p])] = 1;
        if (reasons[p] == 0) reportedTiles.push_back(in.candidates[p]);
    }
    const int candidateCount = int(in.candidates.size());

    // 6. Chain depth, 4:4:4 hysteresis and motion rules.
    std::optional<int> depth;
    if (residualChainBudgetEnabled && residualMotion.duration <= double(residualChainIntervalNs) && exactForChainTileCostMs)
        depth = chainDepthForBudget(*exactForChainTileCostMs, candidateCount);
    exactForChainDepth = depth;
    stats.exactForChainDepth = depth;
    if (!motion444 && lastMoving < 0.7 * maxMotionFraction * N) motion444 = true;
    else if (motion444 && lastMoving > maxMotionFraction * N) motion444 = false;
    bool exactMotion = allMovingExact || (bandwidthCeilingBitsPerSecond <= 0 && exactOnFastLinks);
    if (!exactMotion && followsMotionFlag) {
        if (auto text = motionFlagFileContents(systemUptime())) {
            std::string lower = *text;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            exactMotion = lower.find("exactmotion") != std::string::npos;
        }
    }
    const bool ceilingLow = bandwidthCeilingBitsPerSecond > 0 && bandwidthCeilingBitsPerSecond <= 3e9;
    const bool exactTrial = motion444 && !ceilingLow ? keepMovingTilesExact : false;
    HorizontalShift::Mode effectiveHshift = hshiftMode;
    if (effectiveHshift == HorizontalShift::Mode::auto_)
        effectiveHshift = exactMotion ? HorizontalShift::Mode::on : HorizontalShift::Mode::off;

    in.fullRefresh = wasFirst;
    in.exactKind = deepFormat < 2 ? 1 : deepFormat;
    in.deepCode = deepFormat;
    in.movingExact = exactMotion;
    in.exactTrial = exactTrial;
    in.usbFormatScaling = usbScaling;
    in.refineOnStill = usbScaling && !formatPolicy.isSaturated;
    in.maxWorkers = maxWorkers;
    if (usbScaling && formatPolicy.isSaturated && !wasFirst) {
        std::vector<uint8_t> fast(in.candidates.size(), 0);
        for (size_t p = 0; p < fast.size(); ++p) fast[p] = isHighVelocityTile(*this, pixels, bytesPerRow, in.candidates[p]);
        in.highVelocity = std::move(fast);
    }

    // 7. Pool and work interval.
    EncoderPool* workerPool = nullptr;
    std::unique_ptr<WorkgroupJoinToken> joinToken;
    bool joined = false;
    if (usePool) {
        workerPool = pool ? pool : &EncoderPool::shared();
        joinToken = joinWorkgroup(workerPool->wg());
        joined = joinToken != nullptr || lastJoinWasAlreadyJoined() == 1;
        if (joined) startWorkInterval(workerPool->wg(), poolDeadlineNs);
    }
    in.pool = workerPool;
    std::optional<SampleRunner> runner;
    if (workerPool) runner = workerPool->sampleRunner();
    const SampleRunner* runnerPtr = runner ? &*runner : nullptr;
    const ShiftSearchFrames frames{pixels, bytesPerRow, reinterpret_cast<const uint32_t*>(prev_.data()), width, height,
                                   tile, cols};

    // 8. Residuals.
    const bool residualsPossible = tileResidual >= 1 && (deepFormat == 0 || deepFormat == 3 || deepFormat == 4);
    const TileResidual::Mode mode = residualsPossible ? residualMode : TileResidual::Mode::off;
    in.residualModeValue = mode == TileResidual::Mode::on ? 2 : (mode == TileResidual::Mode::shadow ? 1 : 0);
    in.capByResidual = mode == TileResidual::Mode::on && !measureExactResidualSizes;
    in.residualFactor = residualOverNV12Factor;
    in.exactForChainFactor = exactOverNV12Factor;
    std::optional<int> residualShift;
    if (mode != TileResidual::Mode::off && !wasFirst) {
        const auto voteStart = Steady::now();
        const auto predicted = residualMotion.predictedDx(std::min(width - 4, 32767));
        stats.residualPredictedDx = predicted;
        // The frame gate: a frame without candidates has nothing to shift.
        const bool gate = bypassResidualFrameGate || candidateCount > 0;
        if (gate) {
            stats.residualChangeGatePassed = true;
            stats.residualShiftSearched = true;
            ResidualShiftVoteInput vin{frames, in.candidates, copyMaxShift, deepFormat != 0, predicted,
                                       residualMotion.searchRadius()};
            ResidualShiftVote vote = residualShiftVote(vin, runnerPtr);
            if (!vote.supported && (predicted || std::abs(vote.dx) >= copyMaxShift - 16)) {
                vin.searchDistance = std::min(32767, 2 * copyMaxShift);
                ResidualShiftVote second = residualShiftVote(vin, runnerPtr);
                if (second.supported) {
                    if (second.method != "verified_prediction") second.method = "vote_recovery";
                    vote = second;
                }
            }
            stats.residualVotedDx = vote.dx;
            stats.residualVoteShare = vote.share;
            stats.residualVoteSamples = vote.samples;
            stats.residualShiftMethod = vote.method;
            if (vote.supported) residualShift = vote.supported;
            else if (bypassResidualFrameGate) residualShift = 0;
        }
        stats.residualShiftMs = msSince(voteStart);
    }
    residualMotion.record(residualShift);
    if (residualShift) {
        const auto wordsStart = Steady::now();
        residualStride_ = size_t(4) * size_t(tile) * size_t(tile) + 64;
        // The arena (16 kB per slot, 59 MB at 5K) is not cleared: every slot's
        // header is written by the residual forming and the tile step before it is
        // read, and the words only up to the length written. Clearing it faulted in
        // every page on the calling thread, a 200 ms hitch on the first frame with
        // a sideways shift; untouched pages now stay unmapped.
        if (!residualArena_) residualArena_.reset(new uint8_t[residualStride_ * size_t(N)]);
        in.residualRecords = residualArena_.get();
        in.residualStride = residualStride_;
        in.residualDx = *residualShift;
        stats.residualActive = true;
        stats.residualFrameGatePassed = true;
        stats.residualDx = *residualShift;
        stats.residualCandidates = candidateCount;
        if (residualChainBudgetEnabled && exactOverNV12Factor > 0) {
            if (!depth) in.exactForChainInterval = 1;
            else if (*depth > 0) in.exactForChainInterval = std::max(1, (candidateCount + *depth - 1) / *depth);
        }
        stats.residualWordsMs = msSince(wordsStart);
    }
    // The residual words are formed once the copy check has run: a tile that goes
    // out as a copy never uses its residual, and in a sideways shift that is most
    // changed tiles. Forming them is a pass over the tile, its own rows and its
    // moved source, so the words wait for the copies unless the copy check itself
    // writes copied rows into the reference (column mode), or every tile's words
    // are counted for the diagnostics.
    bool residualWordsPending = residualShift.has_value();
    const auto formResidualWords = [&](bool skipCopies) {
        const auto wordsStart = Steady::now();
        residualWordsPending = false;
        Internals::prepareShiftResiduals(in, *residualShift, skipCopies && !measureResidualDiagnostics);
        if (measureResidualDiagnostics) {
            for (int t = 0; t < candidateCount; ++t) {
                const uint8_t* record = in.residualRecord(t);
                stats.residualExactSources += record[ResidualRecord::exactSource];
                if (ResidualRecord::u32(record, ResidualRecord::residualLength) > 0) stats.residualWordsFormed += 1;
            }
        }
        stats.residualWordsMs += msSince(wordsStart);
    };

    // 9. Patches.
    if (mode == TileResidual::Mode::off && tilePatch && copyMode == 1 && !wasFirst && (deepFormat == 0 || deepFormat == 3)) {
        const int divisor = std::max(4, patchMaxDivisor);
        const int patchMax = (tile * tile / divisor) & ~1;
        const size_t stride = size_t(6) * size_t(patchMax) + 4;
        if (patchMax != patchMax_ || patchArena_.empty()) {
            patchArena_.assign(stride * size_t(N), 0);
            patchMax_ = patchMax;
            patchStride_ = stride;
        }
        in.patches = PatchRecords{patchArena_.data(), patchStride_, patchMax_};
        in.patchMaxDivisor = divisor;
        for (int t = 0; t < candidateCount; ++t) in.patches.setCount(t, 0);
    }

    // 10. Copies.
    int frameDx = 0, frameDy = 0;
    if ((copyMode >= 1 || effectiveHshift == HorizontalShift::Mode::shadow) && !wasFirst &&
        candidateCount >= copyMinTiles) {
        const auto shiftStart = Steady::now();
        const int found = voteVerticalShift(frames, in.candidates, copyMaxShift, runnerPtr);
        stats.copyShiftMs = msSince(shiftStart);
        int dy = copyMode >= 1 ? found : 0;
        int dx = 0;
        if (found == 0 && effectiveHshift != HorizontalShift::Mode::off) {
            const auto hStart = Steady::now();
            dx = voteHorizontalShift(frames, in.candidates, copyMaxShift, runnerPtr);
            stats.hshiftSearched = true;
            stats.hshiftCandidates = candidateCount;
            stats.hshiftDx = dx;
            stats.hshiftMs = msSince(hStart);
        }
        if (dy != 0 || dx != 0) {
            const auto checkStart = Steady::now();
            const PatchRecords patches = in.patches;
            const bool nearOffered = dx != 0 && effectiveHshift == HorizontalShift::Mode::on;
            if (!nearOffered) in.patches = PatchRecords{};
            Internals::findCopies(in, dx, dy);
            if (fuseCopyModel && dx == 0) stats.copyModelFused = 1;
            in.patches = patches;
            stats.copyCheckMs = msSince(checkStart);
            int copies = 0, near = 0;
            for (int t = 0; t < candidateCount; ++t) {
                if (in.copyShift[size_t(t)] == 0) continue;
                copies += 1;
                if (in.patches && in.patches.count(t) > 0) near += 1;
            }
            const bool keep = dx == 0 || (copyMode >= 1 && effectiveHshift == HorizontalShift::Mode::on);
            if (dx != 0) stats.hshiftExact = copies - near;
            if (keep && copies > 0) {
                frameDx = dx;
                frameDy = dy;
                in.copyDx = dx;
                in.copyDy = dy;
                in.copyCount = copies;
                in.nearCopies = near;
            } else {
                if (dx != 0 && effectiveHshift == HorizontalShift::Mode::shadow) {
                    in.hshiftMask.assign(size_t(candidateCount), 0);
                    for (int t = 0; t < candidateCount; ++t) in.hshiftMask[size_t(t)] = in.copyShift[size_t(t)] != 0;
                }
                for (int t = 0; t < candidateCount; ++t)
                    if (in.copyShift[size_t(t)] != 0 && in.patches) in.patches.setCount(t, 0);
                in.copyShift.clear();
            }
        }
    }
    lastCopyTiles.clear();
    lastCopyDy = 0;
    if (in.copyCount > 0) {
        in.copySourceKind.assign(size_t(candidateCount), 0);
        const size_t refBpr = size_t(width) * 4;
        for (int t = 0; t < candidateCount; ++t) {
            if (in.copyShift[size_t(t)] == 0) continue;
            const int idx = in.candidates[size_t(t)];
            in.copySourceKind[size_t(t)] = sharedSourceKind(*this, idx, frameDx, frameDy);
            if (frameDx == 0) lastCopyTiles.push_back(idx);
        }
        // Every copy test has read its moved source: the copied tiles' new rows
        // can now go into the reference.
        Internals::runIndexed(in.pool, candidateCount, [&](int t) {
            if (in.copyShift[size_t(t)] == 0 || in.copyDone[size_t(t)]) return;
            const TileGeometry g = tileGeometry(in.candidates[size_t(t)], cols, tile, width, height);
            for (int r = 0; r < g.th; ++r)
                std::memcpy(prev_.data() + size_t(g.y0 + r) * refBpr + size_t(g.x0) * 4,
                            pixels + size_t(g.y0 + r) * bytesPerRow + size_t(g.x0) * 4, size_t(g.tw) * 4);
        });
        if (frameDx == 0) lastCopyDy = frameDy;
    }
    // The receiver applies the copies before any tile entry: residuals read the
    // picture with the copied tiles in place.
    if (residualWordsPending) formResidualWords(true);

    // 11. Big change, motion regions, token bucket.
    bool bigChange = false;
    if (!wasFirst && bigChangeMotion && dirtyInfo && !exactMotion && frameDx == 0 && frameDy == 0) {
        const double threshold = double(N) * maxMotionFraction;
        if (double(candidateCount) >= threshold) {
            const int needed = std::max(1, int(std::ceil(threshold)));
            int differing = 0;
            for (int idx : in.candidates) {
                if (middleRowDiffers(*this, pixels, bytesPerRow, idx) && ++differing >= needed) {
                    bigChange = true;
                    break;
                }
            }
        }
    }
    lastBigChange = bigChange;
    in.bigChange.store(bigChange);

    if (smallMotionRegions && N >= 256 && keepMovingTilesExact && !wasFirst && !bigChange) {
        const int R = int(std::ceil(N * 0.03));
        std::vector<int> label(size_t(N), 0);
        std::vector<uint8_t> moving(size_t(N), 0);
        for (int idx : in.candidates) {
            const size_t i = size_t(idx);
            const bool isMoving = 1 + historyBits(history[i] & 3) >= motionThreshold || lastFormat[i] == TilePacket::kindMotion;
            if (isMoving && middleRowDiffers(*this, pixels, bytesPerRow, idx)) moving[i] = 1;
        }
        struct Region {
            int size = 0;
            int first = 0;
            int label = 0;
        };
        std::vector<Region> regions;
        std::vector<int> stack;
        for (int idx : in.candidates) {
            if (!moving[size_t(idx)] || label[size_t(idx)] != 0) continue;
            Region region{0, idx, int(regions.size()) + 1};
            stack.push_back(idx);
            label[size_t(idx)] = region.label;
            while (!stack.empty()) {
                const int cur = stack.back();
                stack.pop_back();
                region.size += 1;
                const int cr = cur / cols, cc = cur % cols;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int r2 = cr + dr, c2 = cc + dc;
                        if ((dr == 0 && dc == 0) || r2 < 0 || c2 < 0 || r2 >= rows || c2 >= cols) continue;
                        const int n2 = r2 * cols + c2;
                        if (moving[size_t(n2)] && label[size_t(n2)] == 0) {
                            label[size_t(n2)] = region.label;
                            stack.push_back(n2);
                        }
                    }
            }
            regions.push_back(region);
        }
        std::vector<Region> sorted = regions;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Region& a, const Region& b) {
            return a.size != b.size ? a.size < b.size : a.first < b.first;
        });
        std::vector<uint8_t> small(regions.size() + 1, 0);
        int total = 0;
        for (const Region& region : sorted) {
            if (region.size >= R) break;
            total += region.size;
            if (total > R) break;
            small[size_t(region.label)] = 1;
        }
        std::vector<uint8_t> mask(size_t(N), 1);
        for (int j = 0; j < N; ++j)
            if (label[size_t(j)] != 0 && !small[size_t(label[size_t(j)])]) mask[size_t(j)] = 0;
        in.motionRegionMask = std::move(mask);
    }

    if (bandwidthCeilingBitsPerSecond > 0 && perTileWireDeferral) {
        const double rate = bandwidthCeilingBitsPerSecond * 0.125;
        double elapsed = 1.0 / 60.0;
        if (bandwidthLastNs != 0)
            elapsed = captureTimeNs > bandwidthLastNs ? double(captureTimeNs - bandwidthLastNs) / 1e9 : 0.0;
        bandwidthLastNs = captureTimeNs;
        bandwidthTokensBytes = std::min(rate / 60.0, bandwidthTokensBytes + elapsed * rate);
        const bool deep420 = deep420Enabled();
        const double bytesPerPixel = (exactMotion || (deepFormat != 0 && !deep420)) ? 4.0 : 1.5;
        std::vector<size_t> order(in.candidates.size());
        for (size_t p = 0; p < order.size(); ++p) order[p] = p;
        if (cursorRect || !motionRects.empty())
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return tileComesBefore(in.candidates, a, b); });
        std::vector<uint8_t> gate(in.candidates.size(), 1);
        double admitted = 0;
        int deferred = 0;
        for (size_t p : order) {
            const size_t i = size_t(in.candidates[p]);
            const bool isMoving = 1 + historyBits(history[i] & 127) >= motionThreshold ||
                                  lastFormat[i] == TilePacket::kindMotion || bigChange;
            if (!isMoving) continue;
            if (usbScaling && !(in.highVelocity && (*in.highVelocity)[p])) continue;
            const TileGeometry g = tileGeometry(int(i), cols, tile, width, height);
            const double cost = bytesPerPixel * g.tw * g.th;
            if (admitted + cost > bandwidthTokensBytes) {
                gate[p] = 0;
                deferred += 1;
            } else {
                admitted += cost;
            }
        }
        bandwidthTokensBytes = std::max(0.0, bandwidthTokensBytes - admitted);
        stats.bandwidthDeferred = deferred;
        stats.bandwidthAdmittedBytes = int64_t(std::llround(admitted));
        in.motionGate = std::move(gate);
    }

    // 12. Bands.
    std::vector<IndexRange> bands;
    const bool cut = bandCount >= 2 && emit && candidateCount >= bandMinTiles;
    if (cut) {
        const int size = (candidateCount + bandCount - 1) / bandCount;
        for (int s = 0; s < candidateCount; s += size) bands.push_back({s, std::min(s + size, candidateCount)});
    } else {
        bands.push_back({0, candidateCount});
    }

    // 13-14. Header values and buffers.
    const double stall = stallMs ? *stallMs : stallDurationMs;
    stats.stallDurationMs = stall;
    stats.isHitchStall = stall > hitchBudgetMs;
    const uint8_t flags = uint8_t((wasFirst ? TilePacket::flagFullRefresh : 0) | (displayP3 ? TilePacket::flagDisplayP3 : 0) |
                                  (stall > hitchBudgetMs ? TilePacket::flagHitch : 0));
    const bool poolBuffers = residentPackets && !(followsAssemblyFlag && assembleFreshEnabled(systemUptime()));
    const bool pipelined = cut && bandPipelineEnabled(*this);
    lastFrameHadBands = false;
    stats.serialMs = msSince(start);

    // 15. Band runner, with the residual check and band assembly after each band.
    bool emitted = false;
    const auto afterBand = [&](int b) {
        const IndexRange band = bands[size_t(b)];
        if (in.residualRecords) stats.residualBatchReplaced += Internals::keepResidualSourcesExact(in, band);
        if (pipelined) {
            const auto assembleStart = Steady::now();
            BandPacketInputs bp;
            bp.firstSlot = band.start;
            bp.endSlot = band.end;
            bp.firstBand = b == 0;
            const bool last = b + 1 == int(bands.size());
            bp.moreBands = !last;
            bp.flags = flags;
            bp.captureTimeNs = captureTimeNs;
            bp.sequence = seq;
            bp.screens = screens;
            bp.usePoolBuffer = poolBuffers;
            Stats bandStats;
            Packet packet = Internals::buildBandPacket(*this, in, bp, bandStats);
            const double assembleMs = msSince(assembleStart);
            const size_t framing = packetType ? TilePacket::framingSize : 0;
            const uint8_t* body = packet.view().data() + framing;
            const bool hasEntries = TilePacket::getU32(body + 24) > 0;
            const auto emitStart = Steady::now();
            if (hasEntries || (last && emitted)) {
                emit(packet, last, packet.size() - framing);
                emitted = true;
                bandStats.outBytes += int64_t(packet.size() - framing);
            }
            bandStats.assembleMs += assembleMs;
            bandStats.emitMs += msSince(emitStart);
            stats.merge(bandStats);
        }
    };
    Internals::encodeBands(in, bands, stats, afterBand);

    // 16. Exact-for-chain trial times.
    if (residualChainBudgetEnabled && residualShift && *residualShift != 0 && exactOverNV12Factor > 0) {
        int attempts = 0;
        double totalMs = 0;
        for (int t = 0; t < candidateCount; ++t) {
            const uint64_t ns = ResidualRecord::u64(in.residualRecord(t), ResidualRecord::exactForChainNs);
            if (ns == 0) continue;
            attempts += 1;
            totalMs += double(ns) / 1e6;
        }
        stats.exactForChainAttempts = attempts;
        stats.exactForChainMs = totalMs;
        if (attempts >= 32) {
            const double mean = totalMs / attempts;
            exactForChainTileCostMs = exactForChainTileCostMs ? 0.5 * *exactForChainTileCostMs + 0.5 * mean : mean;
        }
    }

    // 18. Misses and late hits.
    for (size_t p = 0; p < in.candidates.size(); ++p) {
        const int idx = in.candidates[p];
        const size_t i = size_t(idx);
        if (reasons[p] == 0 || (history[i] & 1) == 0) continue;
        switch (reasons[p]) {
        case 1: stats.missWidened += 1; break;
        case 2: stats.missRecent += 1; break;
        case 5: stats.missWatched += 1; break;
        case 3: {
            stats.missSwept += 1;
            stats.lateTiles.push_back(idx);
            lateHits[i] = uint8_t(std::min(lateHits[i] + 1, 6));
            const int shift = lateHits[i] < 2 ? 0 : lateHits[i] - 1;
            const uint16_t length = uint16_t(std::min<long>(long(watchFrames) << shift, 65535));
            const int c = idx % cols, r = idx / cols;
            const auto widen = [&](int cc, int rr) {
                if (cc < 0 || rr < 0 || cc >= cols || rr >= rows) return;
                auto& w = watch[size_t(rr * cols + cc)];
                w = std::max(w, length);
            };
            widen(c, r);
            widen(c - 1, r);
            widen(c + 1, r);
            widen(c, r - 1);
            widen(c, r + 1);
            break;
        }
        default: break;
        }
    }

    // 19. The whole frame's packet.
    FrameResult result;
    if (!pipelined) {
        const auto assembleStart = Steady::now();
        BandPacketInputs bp;
        bp.firstSlot = 0;
        bp.endSlot = candidateCount;
        bp.flags = flags;
        bp.captureTimeNs = captureTimeNs;
        bp.sequence = seq;
        bp.screens = screens;
        bp.usePoolBuffer = poolBuffers;
        Stats assembled;
        result.packet = Internals::buildBandPacket(*this, in, bp, assembled);
        assembled.outBytes = int64_t(result.packet.size() - (packetType ? TilePacket::framingSize : 0));
        stats.merge(assembled);
        stats.assembleMs += msSince(assembleStart);
        stats.emitMs += msSince(assembleStart);
    } else {
        lastFrameHadBands = emitted;
        if (!emitted) {
            // Nothing went out as bands: the frame is one empty packet.
            BandPacketInputs bp;
            bp.firstSlot = bp.endSlot = 0;
            bp.flags = flags;
            bp.captureTimeNs = captureTimeNs;
            bp.sequence = seq;
            bp.screens = screens;
            bp.usePoolBuffer = poolBuffers;
            Stats assembled;
            result.packet = Internals::buildBandPacket(*this, in, bp, assembled);
            stats.merge(assembled);
        }
    }

    // 20-22.
    if (stats.tilesPerCPU.size() < size_t(Stats::cpuBuckets)) stats.tilesPerCPU.assign(size_t(Stats::cpuBuckets), 0);
    for (int idx : in.candidates) stats.tilesPerCPU[size_t(cpuOf[size_t(idx)] & 31)] += 1;
    stats.cpuEnd = currentCpu();
    lastMoving = stats.moving;
    bandwidthTracker.record(uint64_t(std::max<int64_t>(stats.outBytes, 0)), captureTimeNs);
    stats.ms = msSince(start);
    if (captureTimeNs != 0 && std::isfinite(stats.ms)) {
        const double lag = stats.ms + (double(startWallNs) - double(captureTimeNs)) / 1e6;
        if (lag >= 0) stats.captureToEncodedMs = lag;
    }
    seq += 1;

    // 23.
    if (workerPool && joined) {
        finishWorkInterval(workerPool->wg());
        if (joinToken) leaveWorkgroup(workerPool->wg(), std::move(joinToken));
    }
    result.stats = std::move(stats);
    return result;
}

}  // namespace tarnwick
