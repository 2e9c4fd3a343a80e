// The frame encode's band and packet steps: the bands, the band runner with
// its residual check and band packets, the chain timing, the misses, and the
// frame's packet.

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

}  // namespace

// The bands of slots, the header flags and the packet buffers.
void TileEncoder::FrameSteps::cutBands() {
    const int n = plan.candidateCount;
    const int bandCount = plan.frame.bandCount;
    // The tests run in this order so that a zero band count never reaches the division below, and
    // no cut is made without an emit callback to hand the bands to.
    plan.cut = bandCount >= 2 && plan.frame.emit && n >= e.options.bandMinTiles;
    if (plan.cut) {
        // Rounded up, so the last band may be short: 10 slots in 4 bands give a size of 3 and the
        // bands 0-3, 3-6, 6-9 and 9-10. It can also give fewer bands than asked: 9 slots in 4
        // bands make three.
        const int size = (n + bandCount - 1) / bandCount;
        for (int s = 0; s < n; s += size) plan.bands.push_back({s, std::min(s + size, n)});
    } else {
        plan.bands.push_back({0, n});
    }
    // A stall measured for this frame wins over the encoder's own figure.
    const double stall = plan.frame.stallMs ? *plan.frame.stallMs : e.stallDurationMs;
    plan.stats.stallDurationMs = stall;
    plan.stats.isHitchStall = stall > e.options.hitchBudgetMs;
    plan.flags = uint8_t((plan.wasFirst ? TilePacket::flagFullRefresh : 0) |
                         (e.options.displayP3 ? TilePacket::flagDisplayP3 : 0) |
                         (stall > e.options.hitchBudgetMs ? TilePacket::flagHitch : 0));
    plan.poolBuffers =
        e.options.residentPackets && !(e.options.followsAssemblyFlag && plan.frame.switches.assembleFresh);
    // An override decides in either direction; only without one do the option and the frame's
    // switch have to agree.
    const bool bandPipeline = e.options.bandPipelineOverride
                                  ? *e.options.bandPipelineOverride
                                  : (e.options.followsBandPipelineFlag && plan.frame.switches.bandPipeline);
    // Pipelining implies a cut, and a cut implies an emit callback, so assembleBand can call it
    // without a test.
    plan.pipelined = plan.cut && bandPipeline;
    e.lastFrameHadBands = false;
    plan.stats.serialMs = msSince(plan.start);
}

// The band runner; after each band its residuals are checked against the
// receiver's order and, when pipelined, its packet goes out.
void TileEncoder::FrameSteps::runBands() {
    Internals::encodeBands(plan.in, plan.bands, plan.stats, [&](int b) {
        const IndexRange band = plan.bands[size_t(b)];
        // The check comes before the band's packet is built, since a replacement made afterwards
        // would miss a packet that has already gone out.
        if (plan.in.residualRecords)
            plan.stats.residualBatchReplaced += Internals::keepResidualSourcesExact(plan.in, band);
        if (plan.pipelined) assembleBand(b);
    });
}

// Slots run from firstSlot up to but not including endSlot. Every packet of a frame shares the
// flags, capture time and sequence; the band markers stay at their defaults unless assembleBand
// sets them.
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
    // Header offsets and byte counts are taken past the framing, which is present only when a
    // packet type is set.
    const size_t framing = e.options.packetType ? TilePacket::framingSize : 0;
    const uint8_t* body = packet.view().data() + framing;
    const bool hasEntries = TilePacket::getU32(body + 24) > 0;
    const auto emitStart = Steady::now();
    // An empty band is skipped, except the last one after something was sent, because the earlier
    // packets announced more bands. With entries in band 0 of three only, band 0 goes out, band 1
    // is dropped and band 2 goes out empty to close the frame.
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
    if (!(e.options.residualChainBudgetEnabled && plan.residualShift && *plan.residualShift != 0 &&
          e.options.exactOverNV12Factor > 0))
        return;
    int attempts = 0;
    double totalMs = 0;
    for (int t = 0; t < plan.candidateCount; ++t) {
        const uint64_t ns = ResidualRecord::u64(plan.in.residualRecord(t), ResidualRecord::exactForChainNs);
        // Zero marks a slot without a timed trial, so it must not pull the mean down.
        if (ns == 0) continue;
        attempts += 1;
        totalMs += double(ns) / 1e6;
    }
    plan.stats.exactForChainAttempts = attempts;
    plan.stats.exactForChainMs = totalMs;
    // Fewer than 32 trials leave the old cost standing. The first mean is taken as it is, later
    // ones move the cost halfway: 0.4 ms with a new mean of 0.2 ms becomes 0.3 ms.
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
            case Reason::widened:
                stats.missWidened += 1;
                break;
            case Reason::recent:
                stats.missRecent += 1;
                break;
            case Reason::watched:
                stats.missWatched += 1;
                break;
            case Reason::swept:
                stats.missSwept += 1;
                stats.lateTiles.push_back(idx);
                widenWatch(idx);
                break;
            // Reported tiles were skipped above, and a refined tile is not counted as a miss.
            case Reason::reported:
            case Reason::refine:
                break;
        }
    }
}

void TileEncoder::FrameSteps::widenWatch(int idx) {
    const size_t i = size_t(idx);
    tiles(e).lateHits[i] = uint8_t(std::min(tiles(e).lateHits[i] + 1, 6));
    // The first hit keeps the plain length and each further one doubles it, up to 32 times at the
    // cap of six hits: 30 watch frames grow to 60, 120, 240, 480 and 960. The result is clamped to
    // what 16 bits hold.
    const int shift = tiles(e).lateHits[i] < 2 ? 0 : tiles(e).lateHits[i] - 1;
    const uint16_t length = uint16_t(std::min<long>(long(e.options.watchFrames) << shift, 65535));
    const int c = idx % e.cols, r = idx / e.cols;
    const auto widen = [&](int cc, int rr) {
        // Without the column test, the left neighbour of a tile in column 0 would land on the last
        // tile of the row above.
        if (cc < 0 || rr < 0 || cc >= e.cols || rr >= e.rows) return;
        auto& w = tiles(e).watch[size_t(rr * e.cols + cc)];
        // A longer watch already running is never shortened.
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
    // Relies on runBands having finished, since plan.emitted is settled there.
    if (plan.pipelined) {
        e.lastFrameHadBands = plan.emitted;
        if (plan.emitted) return {};
        Stats assembled;
        // The empty slot range yields a packet without tile entries, so the frame still has one to
        // return.
        Packet packet = Internals::buildBandPacket(e, plan.in, packetInputs(0, 0), assembled);
        stats.merge(assembled);
        return packet;
    }
    const auto assembleStart = Steady::now();
    Stats assembled;
    // Covers all slots even when the frame was cut, because without pipelining the bands divide
    // only the encoding.
    Packet packet = Internals::buildBandPacket(e, plan.in, packetInputs(0, plan.candidateCount), assembled);
    assembled.outBytes = int64_t(packet.size() - (e.options.packetType ? TilePacket::framingSize : 0));
    stats.merge(assembled);
    stats.assembleMs += msSince(assembleStart);
    // Nothing is handed off separately here, so the same span counts as both assembly and emit
    // time.
    stats.emitMs += msSince(assembleStart);
    return packet;
}

}  // namespace tarnwick
