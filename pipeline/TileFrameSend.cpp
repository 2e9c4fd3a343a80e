// Sending one frame of the tile route: options pushed into the route, the
// encode (band packets go out while it runs), the whole-frame packet, the
// second pass, the wire credit, the trace lines, the statistics and the latency.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "links/TransportTelemetry.hpp"
#include "pipeline/CaptureClock.hpp"
#include "pipeline/FrameDump.hpp"
#include "pipeline/FrameTrace.hpp"
#include "pipeline/PipelineTraceLines.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tiles/TileBands.hpp"
#include "tiles/TilePacketFormat.hpp"
#include "tiles/TileSwitches.hpp"

namespace tarnwick {

namespace {

const Log tilesLog("pipeline");
constexpr double superspeedCeiling = 3e9;
constexpr int sweepPositions = 16;

// Decides in sendTileFrame whether a whole-frame packet is worth sending, and in the trace whether
// the frame is logged as unchanged. One tile, copy, screen or patch is enough.
bool changedAnything(const TileRoute::Stats& s) { return s.tiles >= 1 || s.copies >= 1 || s.screens >= 1 || s.patches >= 1; }

std::string_view copyModeName(int mode) {
    switch (mode) {
        case 1: return "on";
        case 2: return "verify";
        default: return "off";
    }
}

// Any nonzero deep format asks for argb2101010 and zero asks for bgra8. The encoder gets only a
// raw pixel pointer, so a frame in the other layout has to be turned away before it.
bool formatMatches(const FramePixels& pixels, uint8_t deepFormat) {
    return pixels.format == (deepFormat != 0 ? CapturePixelFormat::argb2101010 : CapturePixelFormat::bgra8);
}

// The size is checked first because the header is read straight from the bytes after the framing;
// a packet too short to hold both counts as zero entries.
int entryCount(const RoutePacket& packet) {
    if (packet.size() < TilePacket::framingSize + TilePacket::headerSize) return 0;
    return int(TilePacket::readHeader(packet.bytes.data() + TilePacket::framingSize).entryCount);
}

}  // namespace

// Rebuilds the complete option set before every encode, so a changed switch or setting acts on the
// next frame. The tuning is returned so that the caller takes the second-pass budget from the same
// reading.
EncoderTuning::Values VideoPipeline::pushFrameOptions() {
    const auto tuning = services_.encoderTuning();
    const int mode = parseScrollCopySwitch(config_.scrollCopyMode, readScrollCopySwitchFile(services_.uptime()));
    if (mode != route_->copyMode())
        tilesLog.info("[tiles] scroll copy now {} (session {}, flag file)", copyModeName(mode), config_.scrollCopyMode);

    TileRouteOptions o;
    o.copyMode = mode;
    o.maxWorkers = tuning.workers;
    o.usePool = tuning.pool;
    // Milliseconds to nanoseconds, so 1.5 becomes 1,500,000. Negative values are raised to zero
    // first, because converting a negative double to an unsigned integer is undefined.
    o.poolDeadlineNs = uint64_t(std::max(tuning.poolDeadlineMs, 0.0) * 1e6);
    o.bigChangeMotion = tuning.bigChangeMotion;
    o.refineBudget = std::max(tuning.refineBudget, 0);
    // At most one of these two is true: exactMotion switches the feature on, and exactMotionLink
    // picks which form it takes.
    o.exactOnFastLinks = tuning.exactMotion && config_.exactMotionLink;
    o.allMovingExact = tuning.exactMotion && !config_.exactMotionLink;

    const double estimatorCeiling = tileBandwidth_.bandwidthCeilingBitsPerSecond;
    // The lowest limit wins. With an estimator ceiling of 500e6, an adaptive budget of 200e6 and a
    // session ceiling of 100e6, c goes from 200e6 to 100e6. An adaptive budget or session ceiling
    // of zero means that limit is not set.
    double c = adaptiveBudgetBitsPerSecond_ > 0 && adaptiveBudgetBitsPerSecond_ < estimatorCeiling
                   ? adaptiveBudgetBitsPerSecond_
                   : estimatorCeiling;
    const double sessionCeiling = config_.bandwidthCeilingBitsPerSecond;
    if (c > 0 && sessionCeiling > 0 && sessionCeiling < c) c = sessionCeiling;
    o.bandwidthCeilingBitsPerSecond = c;
    // An exact comparison, so any budget or session ceiling that lowers c below 3e9 also switches
    // superspeed off for this frame, and setUSBSuperspeed resets the format policy on each such
    // flip.
    route_->setUSBSuperspeed(c == superspeedCeiling);

    // The counterpart of wirePaceRate, which returns zero unless whole frames are on: either tiles
    // are deferred one by one or whole frames are paced by the wire credit.
    o.perTileWireDeferral = !wholeFramesOn_;
    o.tilePatch = config_.patchCapability >= 1 && !patchDisabled_ && services_.settings &&
                  readTilePatchSetting(*services_.settings);
    o.hshiftMode = config_.horizontalShiftMode ? config_.horizontalShiftMode() : HorizontalShift::cachedMode();
    // Kept so that noteShadowWindows summarises the frame under the mode it was encoded with, even
    // if the mode changes meanwhile.
    frameHshiftMode_ = o.hshiftMode;
    o.residualCapability = config_.residualCapability;
    if (services_.settings) o.residual = tileResidual_.reload(*services_.settings, services_.uptime());
    // A budget of zero means no limit. The test uses the previous frame's encode time: with a
    // budget of 8 ms, a last encode of 8.0 or 9.2 ms marks it exhausted and 7.9 does not.
    const double budget = std::max(frameBudgetMs_, 0.0);
    o.frameBudgetExhausted = budget > 0 && budget <= lastFrameEncodeMs_;
    route_->apply(o);
    return tuning;
}

// Must run on the tile queue, since the route and most counters here are used without a lock.
// Frames that don't fit the route's size or format are dropped before any state changes. Callers
// pass live as false for a picture that was already sent.
void VideoPipeline::sendTileFrame(const TileFrame& frame, const std::vector<PixelRect>& dirty, bool live) {
    assert(services_.tileQueue->isCurrent());
    if (services_.stepAsideHeld() || !frame.pixels) return;
    const FramePixels& pixels = *frame.pixels;
    if (!formatMatches(pixels, config_.deepTileFormat) || pixels.width != route_->width() ||
        pixels.height != route_->height())
        return;
    // Start point for both the encode time and the second pass's budget, so band reloading and
    // option reading count towards them.
    const uint64_t t0 = services_.hostNowNs();
    if (config_.reloadTileBands) {
        if (const auto changed = config_.reloadTileBands(services_.uptime())) {
            tilesLog.info("[tile] bands {}", *changed);
            tileBands_ = std::max(*changed, 1);
        }
    }
    const int bands = tileBands_;
    const uint64_t frameTimeNs = CaptureClock::wallClockNs(frame.hostTime, t0, services_.wallNowNs());
    if (tileStatsOn_) {
        // Both times become doubles before the subtraction; as unsigned integers, a frame time
        // slightly ahead of the wall clock would wrap to a huge delay.
        const double delay = (double(services_.wallNowNs()) - double(frameTimeNs)) / 1e6;
        tileStats_.captureDelayMs += delay;
        tileStats_.captureDelayMaxMs = std::max(tileStats_.captureDelayMaxMs, delay);
    }
    const bool traced = traceOpen();
    const double entryWallMs = traced ? wallMs() : 0;
    const uint8_t* base = pixels.plane(0);
    if (!base) return;
    // The pending flag is cleared only once something has been sent, so a frame that produces
    // nothing leaves the next one to reset again. Setting lastSentOnReceiver_ here avoids a second
    // reset further down.
    if (tileRefreshPending_) {
        route_->reset();
        lastSentOnReceiver_ = true;
    }
    int bandsEmitted = 0;
    int64_t bytesSent = 0;
    // Time spent handing packets to the wire, kept out of the encode time.
    uint64_t sendingNs = 0;
    // Bands are sent from inside the encode, so the time spent sending has to be measured call by
    // call and subtracted afterwards.
    const auto timedSend = [&](ByteView packet, const PacketSend& send) {
        const uint64_t before = services_.hostNowNs();
        sendTilePacket(packet, send);
        sendingNs += services_.hostNowNs() - before;
    };
    // Read before the encode, because bands are traced while it runs and must carry the same
    // number as the frame's later trace lines, its dump and its sent-frame record.
    const uint32_t seq = route_->sequence();
    const double lockedWallMs = traced ? wallMs() : 0;
    const auto tuning = pushFrameOptions();
    if (!lastSentOnReceiver_) {
        route_->reset();
        lastSentOnReceiver_ = true;
    }
    // Steps through 0 to 15 and back to 0, so 16 frames in a row give the dirty mask each sweep
    // position once.
    tileSweep_ = (tileSweep_ + 1) % sweepPositions;

    const TileRoute::BandSink emitTileBand = [&](const RoutePacket& packet, bool last) {
        // All bands of a frame count as one pending frame. With four bands the count rises on the
        // first, and finishTilePacket lowers it when the fourth, the only one marked as frame end,
        // completes.
        if (bandsEmitted == 0) tilePending_ += 1;
        bandsEmitted += 1;
        bytesSent += int64_t(packet.size());
        PacketSend send;
        send.countsAsFrameEnd = last;
        if (traced) {
            // The count was already raised above, so the first band gets index 0. The frame's own
            // sequence goes on the last band only, which keeps its sent line to one per frame.
            send.bandIndex = bandsEmitted - 1;
            send.bandTraceSeq = seq;
            send.bandTraced = true;
            if (last) send.frameTraceSeq = seq;
            services_.trace->write(PipelineTraceLines::band(seq, send.bandIndex, int64_t(packet.size()), wallMs()));
        }
        timedSend(packet.bytes, send);
    };
    // With a single band the sink is left empty, so nothing goes out during the encode and the
    // finished packet is sent below.
    const auto encoded = route_->encode(base, pixels.bytesPerRow(), dirty, frameTimeNs, bands, uint64_t(tileSweep_),
                                        bands > 1 ? emitTileBand : TileRoute::BandSink{});
    const auto& stats = encoded.stats;

    bool sent = false;
    // Once bands have gone out, the returned packet is not sent as well, or the receiver would get
    // the same frame twice.
    if (bandsEmitted > 0) {
        sent = true;
        tileRefreshPending_ = false;
    } else if (changedAnything(stats) && !encoded.packet.empty()) {
        // Raised before the send, since the packet is a frame end and its completion will lower
        // the count again.
        tilePending_ += 1;
        bytesSent += int64_t(encoded.packet.size());
        PacketSend send;
        send.countsAsFrameEnd = true;
        if (traced) send.frameTraceSeq = seq;
        timedSend(encoded.packet.bytes, send);
        sent = true;
        tileRefreshPending_ = false;
    }
    publishLinkSample();
    // With 9 ms since t0 and 2.5 ms spent sending, this stores 6.5 ms. It is taken before the
    // second pass, so that pass does not eat into the next frame's budget check.
    lastFrameEncodeMs_ = double(services_.hostNowNs() - t0 - sendingNs) / 1e6;
    const int secondPassTiles =
        runSecondPass(base, pixels.bytesPerRow(), frameTimeNs, t0, std::max(tuning.frameBudgetMs, 0.0), bytesSent);
    // Charged once, after the second pass has added its bytes to bytesSent. refineStillTiles asks
    // the same credit how long to wait.
    wireCredit_.spend(bytesSent, services_.hostNowNs(), wirePaceRate());
    // A re-send is never dumped; the depth code of 8-bit tiles is 1.
    if (live && services_.frameDump)
        services_.frameDump->arm(frame.pixels, frameTimeNs, seq,
                                 config_.deepTileFormat == 0 ? uint8_t{1} : config_.deepTileFormat);

    if (traced) writeFrameTraceLines(stats, seq, double(frameTimeNs) / 1e6, entryWallMs, lockedWallMs, bandsEmitted);
    noteShadowWindows(stats);
    if (bandsEmitted > 0) tileStats_.bands += bandsEmitted;
    noteTileStats(stats);
    {
        std::lock_guard guard(polledLock_);
        polled_.tilePerformance.add(stats);
    }
    noteUnreportedChanges(stats, secondPassTiles);
    if (sent) scorePredictionsAfterFrame(frameTimeNs, stats);
    // A second pass that found tiles counts as a sent frame even when the frame itself had nothing
    // to send.
    if (sent || secondPassTiles > 0) {
        {
            std::lock_guard guard(polledLock_);
            polled_.sentFrames += 1;
        }
        recordSentFrame(seq);
    }
    if (frame.arrival) {
        const uint64_t now = services_.hostNowNs();
        // The guard keeps the unsigned subtraction from wrapping when the arrival time is later
        // than the clock reading.
        if (*frame.arrival <= now) frameLatency_.record(double(now - *frame.arrival) / 1e6);
    }
}

// Looks for changes the first encode did not cover and sends them as a packet of their own.
// Returns the number of entries sent, or 0 when the pass is off, over budget or finds nothing, and
// adds the packet's size to bytesSent.
int VideoPipeline::runSecondPass(const uint8_t* pixels, size_t bytesPerRow, uint64_t frameTimeNs, uint64_t t0,
                                 double budgetMs, int64_t& bytesSent) {
    const auto capture = services_.captureTuning();
    if (!capture.secondPass) return 0;
    const double elapsed = double(services_.hostNowNs() - t0) / 1e6;
    // The last pass's duration serves as the forecast. With a budget of 8 ms and 5 ms elapsed, a
    // last pass of 2 ms is allowed (7) and one of 4 ms is not (9). With no measurement yet,
    // elapsed time alone has to be under the budget; a zero budget always allows it.
    const bool allowed = budgetMs == 0 || (lastSecondPassMs_ <= 0 && elapsed < budgetMs) ||
                         (lastSecondPassMs_ > 0 && elapsed + lastSecondPassMs_ <= budgetMs);
    if (!allowed) return 0;
    // With a scroll window set, only a scroll over the display within it counts as recent.
    const auto scroll = services_.lastScrollEvent ? services_.lastScrollEvent() : LastScrollEvent{};
    // With a window of 300 ms, a scroll 0.2 s ago is recent and one 0.4 s ago is not. An event
    // time of zero means no scroll is known and fails the test; a window of zero or less makes
    // every frame count as recent.
    const bool recentScroll =
        capture.secondPassScrollMs <= 0 ||
        (scroll.uptime > 0 && (services_.uptime() - scroll.uptime) * 1000 <= capture.secondPassScrollMs);
    const uint64_t start = services_.hostNowNs();
    const auto packet = route_->encodeSecondPass(pixels, bytesPerRow, frameTimeNs, capture.secondPassGate,
                                                 capture.secondPassRowStep, recentScroll);
    // Stored even when the pass yields no packet, because the search itself takes time that the
    // next forecast has to include.
    lastSecondPassMs_ = double(services_.hostNowNs() - start) / 1e6;
    if (!packet) return 0;
    bytesSent += int64_t(packet->size());
    // tilePending_ is not raised for this packet, so it must not be marked as a frame end; its
    // completion would otherwise release another frame's place.
    sendTilePacket(packet->bytes, PacketSend{});
    return entryCount(*packet);
}

// Called only when the trace is open, which is why services_.trace is dereferenced without a test.
// An unchanged frame gets its short line and skips the encode line.
void VideoPipeline::writeFrameTraceLines(const TileRoute::Stats& s, uint32_t seq, double frameMs, double entryWallMs,
                                         double lockedWallMs, int bands) {
    auto& trace = *services_.trace;
    if (s.hshiftSearched)
        trace.write([&] { return PipelineTraceLines::sidewaysShift(seq, s.hshiftDx, s.hshiftExact, s.hshiftCandidates); });
    if (!changedAnything(s)) {
        trace.write([&] { return PipelineTraceLines::unchanged(frameMs, wallMs()); });
        return;
    }
    if (s.patches >= 1) {
        trace.write([&] {
            return PipelineTraceLines::nearCopies(seq, frameMs, s.nearCopies, s.patches, s.patchPixels, s.patchBytes);
        });
    }
    trace.write([&] {
        PipelineTraceLines::EncodeFields f;
        f.seq = seq;
        f.frameMs = frameMs;
        f.lockedWallMs = lockedWallMs;
        f.nowWallMs = wallMs();
        f.outBytes = s.outBytes;
        f.tiles = s.tiles;
        f.bands = bands;
        f.entryWallMs = entryWallMs;
        f.serialMs = s.serialMs;
        f.parallelMs = s.parallelMs;
        f.assembleMs = s.assembleMs;
        f.emitMs = s.emitMs;
        f.cpuStart = s.cpuStart;
        f.cpuEnd = s.cpuEnd;
        f.tilesPerProcessor = s.tilesPerCPU;
        f.usePool = route_->usesPool();
        f.copyShiftMs = s.copyShiftMs;
        f.copyCheckMs = s.copyCheckMs;
        f.copies = s.copies;
        f.copyDy = s.copyDy;
        f.bigChange = route_->lastBigChange();
        return PipelineTraceLines::encode(f);
    });
}

void VideoPipeline::noteShadowWindows(const TileRoute::Stats& s) {
    const double now = services_.uptime();
    if (const auto line = hshiftWindow_.summary(s, frameHshiftMode_, now)) tilesLog.info("{}", *line);
    if (const auto line = residualWindow_.summary(s, now)) tilesLog.info("{}", *line);
}

void VideoPipeline::noteTileStats(const TileRoute::Stats& s) {
    // Deferred tiles reach the diagnostics even when the statistics log is off.
    if (s.bandwidthDeferred > 0 && services_.connectionDiagnostics)
        services_.connectionDiagnostics->addDeferredMovingTiles(s.bandwidthDeferred);
    if (!tileStatsOn_) return;
    auto& w = tileStats_;
    w.frames += 1;
    w.tiles += s.tiles;
    w.nv12 += s.nv12;
    w.bytes += s.outBytes;
    w.deferred += s.bandwidthDeferred;
    w.encodeMs += lastFrameEncodeMs_;
    w.encodeMaxMs = std::max(w.encodeMaxMs, lastFrameEncodeMs_);
    // No timer closes the window: the first frame at least one second after its start prints the
    // line, so the window can be longer than a second. Dividing by the true length turns 12 MB in
    // 1.2 s into 10.0 MB/s.
    const double now = services_.uptime();
    const double elapsed = now - w.start;
    if (elapsed < 1) return;
    const double avgDiv = w.frames >= 2 ? w.frames : 1;
    // The counter is read once, so the printed difference and the next window's starting value
    // agree and no capture is lost between two windows.
    const int captured = captured_.load();
    tilesLog.info(
        "[tiles] captured {}/s encoded {}/s replaced {} tiles {} (nv12 {}) {:.1f} MB/s encode {:.1f}/{:.1f} ms "
        "capture_delay {:.1f}/{:.1f} ms pending {} bands {} paced {} wire_waits {} deferred {}",
        captured - w.capturedAtStart, w.frames, w.skipped, w.tiles, w.nv12, double(w.bytes) / 1e6 / elapsed,
        w.encodeMs / avgDiv, w.encodeMaxMs, w.captureDelayMs / avgDiv, w.captureDelayMaxMs, tilePending_, w.bands,
        w.paced, w.wireWaits, w.deferred);
    w = TileStatsWindow{};
    w.start = now;
    w.capturedAtStart = captured;
}

}  // namespace tarnwick
