// The frame encode's motion steps: the big change, the small motion regions
// that stay exact, and the bandwidth gate of moving tiles.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "tiles/FramePlan.hpp"

namespace tarnwick {

namespace {

using framesteps::historyBits;
using framesteps::msSince;
using Steady = framesteps::Steady;
using Reason = TileEncoder::CandidateReason;
using Mark = TileEncoder::DirtyMark;

// Whether the tile's middle row differs from the reference.
bool middleRowDiffers(const TileEncoder& e, const uint8_t* pixels, size_t bytesPerRow, int index) {
    // Only one row is compared, which keeps the test cheap; a change elsewhere in the tile goes
    // unseen.
    const TileGeometry g = tileGeometry(index, e.cols, e.tile, e.width, e.height);
    const int y = g.y0 + g.th / 2;
    return std::memcmp(pixels + size_t(y) * bytesPerRow + size_t(g.x0) * 4,
                       e.reference() + (size_t(y) * size_t(e.width) + size_t(g.x0)) * 4, size_t(g.tw) * 4) != 0;
}

// Groups of 8-connected tiles (the moving tiles of a frame).
struct TileRegion {
    int size = 0;
    // The candidate that started the region; it breaks ties between regions of equal size.
    int first = 0;
    // Labels start at 1, because 0 marks a tile that belongs to no region.
    int label = 0;
};

// Flood fill with an explicit stack. The caller passes member and label with one entry per tile,
// label all zero; on return label holds each member's region.
std::vector<TileRegion> labelRegions(const TileEncoder& e, const std::vector<int>& candidates,
                                     const std::vector<uint8_t>& member, std::vector<int>& label) {
    std::vector<TileRegion> regions;
    std::vector<int> stack;
    for (int idx : candidates) {
        if (!member[size_t(idx)] || label[size_t(idx)] != 0) continue;
        TileRegion region{0, idx, int(regions.size()) + 1};
        stack.push_back(idx);
        // Tiles are labelled when pushed, not when popped, so each enters the stack once and is
        // counted once.
        label[size_t(idx)] = region.label;
        while (!stack.empty()) {
            const int cur = stack.back();
            stack.pop_back();
            region.size += 1;
            const int cr = cur / e.cols, cc = cur % e.cols;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    // Rows and columns are checked separately so that neighbours do not wrap: with
                    // 10 columns, tile 9 ends one row and tile 10 starts the next, and they are
                    // not adjacent.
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

// A big change: at least the motion fraction of all tiles changed in their
// middle row, without a shift. Every changed tile then goes 4:2:0.
void TileEncoder::FrameSteps::detectBigChange() {
    plan.bigChange = false;
    if (!plan.wasFirst && e.options.bigChangeMotion && plan.dirtyInfo && !plan.exactMotion && plan.frameDx == 0 &&
        plan.frameDy == 0) {
        const double threshold = double(plan.tileCount) * e.options.maxMotionFraction;
        // Fewer candidates than the threshold could never reach it, so no pixels are read then.
        if (double(plan.candidateCount) >= threshold) {
            // With 510 tiles and a fraction of 0.25 the threshold is 127.5 and 128 differing tiles
            // are needed. The minimum of 1 stops a zero fraction from declaring a change without
            // any difference.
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
    // Returning here leaves motionRegionMask as it was, without building a mask for this frame.
    if (!(e.options.smallMotionRegions && N >= 256 && e.options.keepMovingTilesExact && !plan.wasFirst &&
          !plan.bigChange))
        return;
    // Rounded up: 510 tiles give 15.3, so R is 16.
    const int R = int(std::ceil(N * 0.03));
    std::vector<int> label(size_t(N), 0);
    std::vector<uint8_t> moving(size_t(N), 0);
    for (int idx : plan.in.candidates) {
        const size_t i = size_t(idx);
        // The current frame counts as one, on top of the two lowest history bits. A tile last sent
        // as motion qualifies whatever its history, but both kinds must also differ now.
        const bool isMoving = 1 + historyBits(tiles(e).history[i] & 3) >= e.options.motionThreshold ||
                              tiles(e).lastFormat[i] == TilePacket::kindMotion;
        if (isMoving && middleRowDiffers(e, plan.frame.pixels, plan.frame.bytesPerRow, idx)) moving[i] = 1;
    }
    const std::vector<TileRegion> regions = labelRegions(e, plan.in.candidates, moving, label);
    std::vector<TileRegion> sorted = regions;
    // The first tile decides between equal sizes, so the same picture gives the same choice.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TileRegion& a, const TileRegion& b) {
        return a.size != b.size ? a.size < b.size : a.first < b.first;
    });
    std::vector<uint8_t> small(regions.size() + 1, 0);
    int total = 0;
    // Takes regions from the smallest up while their sum stays within R. With R = 16 and sizes 3,
    // 5 and 9 the sums are 3, 8 and 17, so the region of 9 is left out.
    for (const TileRegion& region : sorted) {
        if (region.size >= R) break;
        total += region.size;
        if (total > R) break;
        small[size_t(region.label)] = 1;
    }
    // Tiles that do not move keep 1 as well; only members of the larger regions get 0.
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
    // The first frame is credited with a 60th of a second. Later ones use the capture times, and a
    // time that stands still or runs back adds nothing.
    double elapsed = 1.0 / 60.0;
    if (e.bandwidthLastNs != 0)
        elapsed = captureTimeNs > e.bandwidthLastNs ? double(captureTimeNs - e.bandwidthLastNs) / 1e9 : 0.0;
    e.bandwidthLastNs = captureTimeNs;
    // The bucket holds at most a 60th of a second of traffic: a ceiling of 1.2e9 bits per second
    // is 150 MB per second, so 2.5 MB, however long the pause was.
    e.bandwidthTokensBytes = std::min(rate / 60.0, e.bandwidthTokensBytes + elapsed * rate);
    const bool deep420 = plan.frame.switches.deep420;
    // An estimate of the uncompressed size: a 64 x 64 tile costs 16384 bytes when exact and 6144
    // as 4:2:0.
    const double bytesPerPixel = (plan.exactMotion || (e.options.deepFormat != 0 && !deep420)) ? 4.0 : 1.5;
    // Holds positions in the candidate list, not tile indices, so that sorting leaves the gate and
    // the highVelocity flags aligned with the candidates.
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
        // With format scaling on, only fast tiles are gated; the others pass without being
        // charged.
        if (plan.usbScaling && !(in.highVelocity && (*in.highVelocity)[p])) continue;
        const TileGeometry g = tileGeometry(int(i), e.cols, e.tile, e.width, e.height);
        const double cost = bytesPerPixel * g.tw * g.th;
        // The loop goes on after a refusal, so a cheaper tile further down may still fit: with
        // 20000 bytes left, one tile of 16384 passes, the next is deferred, and an edge tile of
        // 2048 passes.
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

}  // namespace tarnwick
