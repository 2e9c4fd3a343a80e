/*
 * Builds, starts and stops one picture pipeline and takes in captured frames: a frame is counted,
 * paced and handed to the whole-frame route or the tiles route. Once it is running, calls that
 * touch the tile encoder or the tile state hop to the tile queue through weak pointers, while the
 * figures the session reads sit behind small separate locks. Display times are gathered into
 * windows, and the verdict on a reported window sets the tile pending limit. Creation goes through
 * make(), since start() needs an object already owned by a shared_ptr.
 */
#include "pipeline/VideoPipeline.hpp"

#include <algorithm>
#include <cmath>

#include "pipeline/CaptureClock.hpp"
#include "pipeline/FrameTrace.hpp"
#include "pipeline/PipelineTraceLines.hpp"
#include "pipeline/linux/NV12Converter.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"

namespace tarnwick {

namespace {

const Log pipelineLog("pipeline");

// The smallest rectangle that covers both, gaps included: spans of 10 to 20 and 50 to 60 across
// give x 10 and width 50.
PixelRect unionOf(const PixelRect& a, const PixelRect& b) {
    const double x0 = std::min(a.minX(), b.minX());
    const double y0 = std::min(a.minY(), b.minY());
    return PixelRect{x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

// The frame's first plane as the HDR probe reads it, in place, under its
// format's four-character code ('BGRA', 'l10r' or '420v').
HDRProbeFrame probeFrameOf(const FramePixels& pixels) {
    uint32_t code = 0x42475241;
    if (pixels.format == CapturePixelFormat::argb2101010) code = 0x6C313072;
    if (pixels.format == CapturePixelFormat::nv12) code = 0x34323076;
    return HDRProbeFrame{code, pixels.width, pixels.height, pixels.bytesPerRow(0), pixels.plane(0)};
}

constexpr int tileSize = 64;
constexpr size_t sentFrameLogCapacity = 512;
constexpr double observationPeriodMs = 10000;
constexpr double observationGapMs = 2000;
constexpr int framesForReport = 30;
constexpr const char* encodeBudgetKey = "app.tarnwick.preferences.encodeBudgetMs";

// Zero stands for no budget: it is the answer without a settings store and for a stored value that
// is zero, negative or not a number. Larger values are capped, so 250 reads as 100.
double readFrameBudget(const UserDefaults* settings) {
    if (!settings) return 0;
    const double value = settings->doubleForKey(encodeBudgetKey);
    return value > 0 ? std::min(value, 100.0) : 0;
}

// Real clocks, the process environment and the cached tunables where the
// session gave none.
VideoPipelineServices withDefaults(VideoPipelineServices s) {
    // Filling these once lets the rest of the class call them without a test. Services not filled
    // in here, such as trace or observeFrame, may stay empty and are tested where they are used.
    if (!s.hostNowNs) s.hostNowNs = [] { return uptimeNanoseconds(); };
    if (!s.wallNowNs) s.wallNowNs = [] { return uint64_t(wallClockSeconds() * 1e9); };
    if (!s.uptime) s.uptime = [] { return uptimeSeconds(); };
    if (!s.environment) s.environment = [](std::string_view name) { return Environment::get(name); };
    if (!s.encoderTuning) s.encoderTuning = [] { return EncoderTuning::current(); };
    if (!s.captureTuning) s.captureTuning = [] { return CaptureTuning::current(); };
    if (!s.stepAsideHeld) s.stepAsideHeld = [] { return false; };
    return s;
}

TarnTransport::EnvironmentMap linkSwitches(const VideoPipelineServices& services) {
    TarnTransport::EnvironmentMap map;
    for (const char* name : {"TK_USB_WHOLE_FRAMES", "TK_USB_WIRE_PACE"}) {
        // A variable that is not set gets no entry, so the reader of the map can tell it from one
        // set to an empty value.
        if (auto value = services.environment(name)) map[name] = *value;
    }
    return map;
}

}  // namespace

std::optional<std::string> VideoPipeline::routeRefusal(const VideoPipelineConfig& config) {
    // The secure session closes the link rather than seal a raw frame.
    if (config.route == PipelineRoute::rawNV12 && config.encryptedLink)
        return "[capture] raw NV12 route refused: the link is encrypted and raw frames go only over a plain link";
    return std::nullopt;
}

std::shared_ptr<VideoPipeline> VideoPipeline::make(VideoPipelineConfig config, VideoPipelineServices services) {
    // Both queues and the record writer are used later without a null test, so a pipeline is not
    // built when one of them is missing.
    if (!services.queue || !services.tileQueue || !services.writeSealedRecord) return nullptr;
    if (const auto refusal = routeRefusal(config)) {
        pipelineLog.error("{}", *refusal);
        return nullptr;
    }
    // The shared_ptr has to exist before start() runs, because startTraceTimer() takes
    // weak_from_this(), which is empty until then. The defaults are filled in first, since the
    // constructor already reads the environment and the clock.
    std::shared_ptr<VideoPipeline> pipeline(new VideoPipeline(std::move(config), withDefaults(std::move(services))));
    bool started = false;
    pipeline->services_.queue->sync([&] { started = pipeline->start(); });
    return started ? pipeline : nullptr;
}

// The initialisers read config_ and services_, not the parameters, which have been moved from by
// then; both members must therefore stay declared ahead of the ones computed from them.
// vdPeriodNs_ is a period in nanoseconds: 120 Hz gives about 8.33 million, and a rate below 90
// gives 0.
VideoPipeline::VideoPipeline(VideoPipelineConfig config, VideoPipelineServices services)
    : config_(std::move(config)),
      tileBands_(std::max(config_.tileBands, 1)),
      services_(std::move(services)),
      tileBandwidth_(config_.transportKind, config_.adaptiveBandwidth, config_.bandwidthCeilingBitsPerSecond),
      frameBudgetMs_(readFrameBudget(services_.settings.get())),
      tileStatsOn_(services_.environment("TK_TILE_STATS") == std::optional<std::string>("1")),
      wholeFramesOn_(TarnTransport::usbWholeFramesEnabled(linkSwitches(services_))),
      wirePaceFraction_(TarnTransport::usbWirePaceFraction(linkSwitches(services_))),
      vdPeriodNs_(config_.virtualDisplayRefreshRate >= 90 ? 1e9 / config_.virtualDisplayRefreshRate : 0) {
    tileStats_.start = services_.uptime();
    unreported_.since = services_.uptime();
    predictLoggedAt_ = services_.uptime();
    // A pipeline made after the session's first frame was delivered starts with the
    // acknowledgement marked as sent, so latchFirstPicture() does not write a second one.
    ackSent_ = config_.firstFrameDelivered;
    vdClock_.msPerTick = CaptureClock::millisecondsPerTick;
    captureCadence_.cadence.windowStart = services_.uptime();
    // No lock is taken here although the name asks for one: no other thread can see the object
    // during construction.
    resetWatchdogLocked();
    // The intake's pacer: one frame per refresh of the preset's rate on the
    // whole-frame routes; on the tiles route only with TK_TILE_PACER=1, at the
    // faster of the display's and the preset's rate.
    pacer_.earlyAllowance = MediaTime::seconds(1e-4);
    if (config_.route != PipelineRoute::tiles) {
        pacer_.period = MediaTime::seconds(1.0 / presetFrameRate());
    } else if (services_.environment("TK_TILE_PACER") == std::optional<std::string>("1")) {
        // The display's rate is rounded down before the comparison: 59.94 becomes 59 and loses to
        // a preset of 60, while 119.88 becomes 119 and wins.
        const double rate = std::max(std::floor(config_.virtualDisplayRefreshRate), presetFrameRate());
        if (rate > 0) pacer_.period = MediaTime::seconds(1.0 / rate);
    }
}

double VideoPipeline::presetFrameRate() const {
    // At least 1, so the period computed from it in the constructor cannot divide by zero. Without
    // video settings the rate is 60.
    return config_.videoSettings ? double(std::max(config_.videoSettings->expectedFrameRate, 1)) : 60.0;
}

bool VideoPipeline::paceFrame(uint64_t presentationNs) {
    std::lock_guard guard(pacerLock_);
    return admitPacedLocked(presentationNs);
}

// The caller holds pacerLock_. The time is passed as a count of nanoseconds over a scale of one
// billion, and a refused frame is counted for ledgerSnapshot().
bool VideoPipeline::admitPacedLocked(uint64_t presentationNs) {
    if (pacer_.admit(MediaTime{int64_t(presentationNs), 1'000'000'000})) return true;
    droppedPacing_ += 1;
    return false;
}

bool VideoPipeline::paceTileFrame(uint64_t presentationNs, std::vector<PixelRect>& dirty) {
    std::lock_guard guard(pacerLock_);
    if (!admitPacedLocked(presentationNs)) {
        // The frame's changes are still on the screen: the next frame sent must
        // look at them too.
        pacedOutRects_ = pacedOutRects_ ? mergeRects(*pacedOutRects_, dirty) : dirty;
        return false;
    }
    if (pacedOutRects_) {
        dirty = mergeRects(*pacedOutRects_, dirty);
        pacedOutRects_.reset();
    }
    return true;
}

VideoPipeline::~VideoPipeline() = default;

bool VideoPipeline::start() {
    const auto& c = config_;
    // Sizes must be positive and even on both routes. A refusal here makes make() answer nullptr.
    if (c.width <= 0 || c.height <= 0 || c.width % 2 != 0 || c.height % 2 != 0) return false;
    if (c.route != PipelineRoute::tiles) {
        running_ = startWholeFrameRoute();
        if (running_) startTraceTimer();
        return running_;
    }
    route_ = std::make_unique<TileRoute>(c.width, c.height, tileSize, c.deepTileFormat);
    route_->configureLink(c.bandwidthCeilingBitsPerSecond, c.scrollCopyMode);
    residualWindow_.start = hshiftWindow_.start = services_.uptime();
    // Set after route_ is built and configured, because the intake tests running_ before it goes
    // on to use the route.
    running_ = true;
    startTraceTimer();
    return true;
}

void VideoPipeline::startTraceTimer() {
    if (!services_.trace) return;
    traceTimer_ = std::make_unique<DispatchTimer>(services_.queue);
    // The timer belongs to the pipeline, so a strong pointer in its handler would be a cycle that
    // keeps both alive. The handler uses the trace without a test because the timer is not created
    // without one.
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    traceTimer_->scheduleRepeating(FrameTrace::pollIntervalSeconds, FrameTrace::pollIntervalSeconds, [weak] {
        if (auto self = weak.lock()) self->services_.trace->check(self->services_.uptime());
    });
}

void VideoPipeline::stop() {
    // Cleared first, so that submitFrame() turns new frames away while the rest is taken down. A
    // drain that has already taken a frame from the slot tests the flag again before sending it.
    running_ = false;
    stopWholeFrameRoute();
    std::weak_ptr<VideoPipeline> weakSelf = weak_from_this();
    services_.queue->sync([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->clearPickers();
        if (self->traceTimer_) self->traceTimer_->cancel();
    });
    {
        std::lock_guard guard(slotLock_);
        tileSlot_.reset();
        tileSlotDirtyRegions_ = {};
    }
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    // Waits for a drain that is running on the tile queue and then stops the tile work there, so
    // the two cannot overlap. The slot was emptied beforehand, so a drain still queued ahead of
    // this block finds nothing to send.
    services_.tileQueue->sync([weak] {
        if (auto self = weak.lock()) self->stopTileWork();
    });
}

// ---- intake ----

void VideoPipeline::markFrameArrived() { captured_.fetch_add(1); }

void VideoPipeline::submitFrame(PixelBuffer pixels, std::optional<uint64_t> displayHost, std::vector<PixelRect> dirty) {
    if (!running_ || !pixels) return;
    // The observer sees the frame before the step-aside and pacing tests, so it also gets frames
    // that are not sent. A display time of zero counts as none throughout this method.
    if (services_.observeFrame)
        services_.observeFrame(probeFrameOf(*pixels), displayHost && *displayHost != 0 ? displayHost : std::nullopt);
    const uint64_t arrival = services_.hostNowNs();
    if (config_.route != PipelineRoute::tiles) {
        submitWholeFrame(pixels, displayHost, arrival);
        return;
    }
    markFrameArrived();
    // Tested after the frame is counted as captured but before the pacer, so frames turned away
    // here neither use up a pacing slot nor add to the pacing drops.
    if (services_.stepAsideHeld()) return;
    // From here on `dirty` may also hold the rectangles of frames the pacer refused earlier, so
    // the union below covers those too.
    if (!paceTileFrame(displayHost && *displayHost != 0 ? *displayHost : arrival, dirty)) return;
    if (displayHost && *displayHost != 0 && services_.publishDisplayTime) services_.publishDisplayTime(*displayHost);
    if (!dirty.empty()) {
        // The box starts from the first rectangle, hence the test for an empty list; starting from
        // a zero rectangle would stretch it to the picture's corner.
        PixelRect all = dirty.front();
        for (const auto& r : dirty) all = unionOf(all, r);
        std::lock_guard guard(polledLock_);
        polled_.dirtyUnion = polled_.dirtyUnion ? unionOf(*polled_.dirtyUnion, all) : all;
    }
    std::optional<uint64_t> host;
    if (displayHost && *displayHost != 0) host = displayHost;
    offerTileFrame(TileFrame{std::move(pixels), host, arrival}, std::move(dirty));
}

// The acknowledgement is written under the latch's lock: a route on another
// thread that finds the latch set waits here until the acknowledgement is on
// the wire, so no picture packet ever overtakes it.
void VideoPipeline::latchFirstPicture() {
    bool report = false;
    {
        std::lock_guard guard(firstPictureLock_);
        report = !reported_;
        reported_ = true;
        // Separate from reported_: a pipeline that starts with the acknowledgement already sent
        // still reports its own first picture once.
        if (!ackSent_) {
            ackSent_ = true;
            MonitorCreateSessionAck ack{true, config_.displayName, config_.displayID};
            const Bytes packet = makeMonitorPacket(MonitorPacketType::createSessionAck, ack.toJson());
            services_.writeSealedRecord(packet, [](std::optional<ConnectionError>) {});
        }
    }
    // Called after the lock is released, so a slow handler does not hold up another route waiting
    // in this method.
    if (report && services_.firstPictureSent) services_.firstPictureSent();
}

// ---- what the session reads ----

FrameLedger VideoPipeline::ledgerSnapshot() const {
    // The counters are read one after another, not as one atomic set, so a frame that arrives in
    // between may show in one and not in another.
    FrameLedger ledger;
    ledger.captured = captured_.load();
    ledger.droppedPacing = droppedPacing_.load();
    ledger.droppedPre = droppedPre_.load();
    return ledger;
}

PolledFigures VideoPipeline::polled() const {
    std::lock_guard guard(polledLock_);
    return polled_;
}

TilePerformanceCounters VideoPipeline::takeTilePerformance() {
    std::lock_guard guard(polledLock_);
    // Reading and zeroing happen under one lock, so no count is lost or handed out twice. polled()
    // copies the same counters without resetting them.
    return std::exchange(polled_.tilePerformance, TileEncoderPerformanceCounters{});
}

BandwidthLinkSample VideoPipeline::linkSample() const {
    std::lock_guard guard(linkSampleLock_);
    return publishedLinkSample_;
}

int VideoPipeline::slotReplacedTotal() const {
    std::lock_guard guard(slotLock_);
    return tileSlotReplacedTotal_;
}

int VideoPipeline::slotCapturedTotal() const {
    std::lock_guard guard(slotLock_);
    return tileSlotCapturedTotal_;
}

void VideoPipeline::recordSentFrame(uint32_t sequence) {
    const uint64_t host = services_.hostNowNs();
    std::lock_guard guard(sentFrameLogLock_);
    // Makes room before the append: with 512 entries, 512 - 512 + 1 = 1 of the oldest goes, 511
    // stay and the new one brings the log back to 512.
    if (sentFrameLog_.size() >= sentFrameLogCapacity)
        sentFrameLog_.erase(sentFrameLog_.begin(),
                            sentFrameLog_.begin() + ptrdiff_t(sentFrameLog_.size() - sentFrameLogCapacity + 1));
    sentFrameLog_.emplace_back(int(sequence), host);
}

std::vector<VideoPipeline::SentFrame> VideoPipeline::sentFramesSince(uint64_t hostNs) const {
    std::vector<SentFrame> out;
    std::lock_guard guard(sentFrameLogLock_);
    for (const auto& [sequence, host] : sentFrameLog_) {
        // The bound is inclusive, so a frame logged at exactly `hostNs` is returned. One time is
        // logged per frame, and it fills both time fields in seconds.
        if (host >= hostNs) out.push_back(SentFrame{sequence, double(host) / 1e9, double(host) / 1e9});
    }
    return out;
}

// ---- the session's other calls ----

void VideoPipeline::refresh() {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak] {
        auto self = weak.lock();
        if (!self || !self->route_ || self->services_.stepAsideHeld()) return;
        self->route_->resetForRefresh();
        // Must be set before the call below, which returns at once without it. If a frame waits in
        // the slot or the pending limit is reached, that call sends nothing and the refresh stays
        // owed.
        self->tileRefreshPending_ = true;
        self->sendPendingRefresh();
    });
}

void VideoPipeline::handleBatchRefusal(int reason) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak, reason] {
        auto self = weak.lock();
        if (!self) return;
        // Reason 0 alone turns patches off, and then just when this session has sent some. Testing
        // patchDisabled_ keeps repeated refusals from logging again.
        if (reason == 0 && self->patchesSent_ && self->config_.patchCapability > 0 && !self->patchDisabled_) {
            self->patchDisabled_ = true;
            pipelineLog.notice(
                "[tiles] near-copy patches off for this session: the receiver refused a batch after patches were sent");
        }
    });
}

void VideoPipeline::probeEncoder(double deadline, std::function<void(std::optional<double>)> completion) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak, deadline, completion = std::move(completion)] {
        auto self = weak.lock();
        // The deadline is in uptime seconds, and the negated comparison also turns away one that
        // is not a number. Each path calls the completion on the tile queue; the benchmark
        // occupies that serial queue while it runs, so drains wait behind it.
        if (!self || !self->running_ || !(deadline > self->services_.uptime())) {
            completion(std::nullopt);
            return;
        }
        const int mode = parseScrollCopySwitch(self->config_.scrollCopyMode,
                                               readScrollCopySwitchFile(self->services_.uptime()));
        completion(benchmarkTileRoute(self->config_.deepTileFormat != 0, mode, self->tileBands_, deadline));
    });
}

void VideoPipeline::noteReceiverQueueDepth(int depth) { receiverPresentationQueueDepth_ = std::max(depth, 0); }

void VideoPipeline::setAdaptiveBudget(double bitsPerSecond) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak, bitsPerSecond] {
        if (auto self = weak.lock()) self->adaptiveBudgetBitsPerSecond_ = bitsPerSecond;
    });
}

double VideoPipeline::wallMs() const { return double(services_.wallNowNs()) / 1e6; }

double VideoPipeline::wallClockMs() { return wallClockSeconds() * 1000; }

bool VideoPipeline::traceOpen() const { return services_.trace && services_.trace->isOpen(); }

// ---- clock observation ----

TarnClockRegime::Verdict VideoPipeline::lastClockVerdict() const {
    std::lock_guard guard(clockLock_);
    return lastClockVerdict_;
}

void VideoPipeline::resetClockLocked(double startMs) {
    // The caller holds clockLock_. A start of 0 means that no window is open, and the next display
    // time opens one. The phase lock is cleared here but not by a report, so its offset carries
    // over from window to window.
    clockRegime_ = {};
    clockRegimeTimes_.clear();
    clockRegimeStartMs_ = startMs;
    clockRegimeLastMs_ = startMs;
    freshVDClockLocked();
    resetWatchdogLocked();
    clockPhaseLock_ = {};
}

void VideoPipeline::freshVDClockLocked() {
    // The tick scale set in the constructor has to survive the reset, because observeDisplayTime()
    // multiplies every host time by it.
    const double msPerTick = vdClock_.msPerTick;
    vdClock_ = VDClockMonitor{};
    vdClock_.msPerTick = msPerTick;
}

void VideoPipeline::resetWatchdogLocked() {
    clockRegimeWatchdog_ = VirtualDisplayClock::RegimeWatchdog([](const std::string& line) { pipelineLog.info("{}", line); });
}

void VideoPipeline::noteCaptureStatus(std::optional<int64_t> status, std::optional<uint64_t> displayHost) {
    std::lock_guard guard(cadenceLock_);
    captureCadence_.frame(status, displayHost, config_.virtualDisplayRefreshRate, services_.uptime());
}

void VideoPipeline::resetClockRegime() {
    std::lock_guard guard(clockLock_);
    resetClockLocked(0);
}

// Both arguments name the same moment, once in host ticks and once in milliseconds. Each call adds
// one frame to the open window.
void VideoPipeline::observeDisplayTime(uint64_t hostTicks, double displayMs) {
    std::unique_lock guard(clockLock_);
    const auto reportsBefore = clockReports_;
    // A long pause closes the window instead of counting as one huge step: after 5000 ms, a frame
    // at 7500 is 2500 later, so the window ends at 5000 and a new one opens at 7500. After a
    // report the last time is 0, which skips this test.
    if (clockRegimeLastMs_ > 0 && displayMs - clockRegimeLastMs_ > observationGapMs) {
        reportClockRegimeLocked();
        resetWatchdogLocked();
    }
    if (clockRegimeStartMs_ == 0) clockRegimeStartMs_ = displayMs;
    clockRegimeLastMs_ = displayMs;
    clockPhaseLock_.correct(displayMs);
    // The offset is in microseconds, so 250 adds 0.25 ms. The regime and the watchdog get the
    // corrected time; the list for the final measurement and the display clock monitor get the
    // uncorrected one.
    const double adjusted = displayMs + clockPhaseLock_.offsetMicroseconds / 1000;
    clockRegime_.observe(adjusted);
    clockRegimeTimes_.push_back(displayMs);
    clockRegimeWatchdog_.recordFrame(adjusted);
    vdClock_.recordTick(double(hostTicks) * vdClock_.msPerTick);
    if (displayMs - clockRegimeStartMs_ >= observationPeriodMs) reportClockRegimeLocked();
    // The session hears each report's verdict outside the lock.
    if (clockReports_ != reportsBefore && services_.onClockRegime) {
        // Copied while the lock is still held, since another thread may replace the verdict after
        // the unlock. The handler is then free to call lastClockVerdict().
        const auto verdict = lastClockVerdict_;
        guard.unlock();
        services_.onClockRegime(verdict);
    }
}

void VideoPipeline::reportClockRegimeLocked() {
    // The caller holds clockLock_. Everything the report needs is copied or measured before the
    // window is cleared, and the clearing comes ahead of the early return, so a window too short
    // to report is closed as well.
    const TarnClockRegime::Regime snapshot = clockRegime_;
    const VDClockMonitor vdSnapshot = vdClock_;
    const double span = clockRegimeLastMs_ - clockRegimeStartMs_;
    const VirtualDisplayClock::ClockMeasure measured = VirtualDisplayClock::measure(clockRegimeTimes_, 60);
    clockRegime_ = {};
    freshVDClockLocked();
    clockRegimeStartMs_ = 0;
    clockRegimeLastMs_ = 0;
    clockRegimeTimes_.clear();

    const auto verdict = snapshot.verdict();
    const int depth = TarnClockRegime::copyAheadDepth(verdict);
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    // The pending limit belongs to the tile queue, so the change is posted there. This happens for
    // short windows too: one with 12 frames still sets the depth, but leaves the published verdict
    // alone.
    services_.tileQueue->async([weak, depth, verdict] {
        if (auto self = weak.lock()) self->applyCopyAheadDepth(depth, verdict);
    });
    if (snapshot.frames < framesForReport) return;
    const double seconds = span / 1000;
    lastClockVerdict_ = verdict;
    // observeDisplayTime() compares this count before and after to learn whether there is a new
    // verdict to pass on.
    clockReports_ += 1;
    pipelineLog.info("[clock] virtual display {} ({:.1f} s)", snapshot.summary(), seconds);
    if (!services_.healthSessionID.empty() && services_.healthClockEvent) {
        HealthClockEvent event;
        event.time = wallMs() / 1000;
        event.sessionID = services_.healthSessionID;
        event.verdict = std::string(TarnClockRegime::toString(verdict));
        // Without a valid measurement the span falls back to last minus first display time, for
        // example 10020 ms as 10.02 s, and drift and jitter are left unset.
        event.spanSeconds = measured.invalid ? seconds : measured.spanSeconds;
        event.frames = snapshot.frames;
        event.steps125 = snapshot.steps125;
        event.steps292 = snapshot.steps292;
        event.odd = snapshot.odd;
        event.phases.assign(snapshot.phases.begin(), snapshot.phases.end());
        if (!measured.invalid) {
            event.driftPpm = measured.clockErrorPPM;
            event.cadenceJitterMs = measured.jitterMs;
        }
        // Unlike onClockRegime, this handler runs with clockLock_ still held, so it must not call
        // back into methods that take that lock.
        services_.healthClockEvent(event);
    }
    if (vdSnapshot.quarterSlips > 0) pipelineLog.info("[clock] vd clock phase: {}", vdSnapshot.summary());
    if (services_.trace) {
        services_.trace->write([&] {
            PipelineTraceLines::ClockFields f;
            f.wallMs = wallMs();
            f.verdict = std::string(TarnClockRegime::toString(verdict));
            f.frames = snapshot.frames;
            f.steps125 = snapshot.steps125;
            f.steps292 = snapshot.steps292;
            f.odd = snapshot.odd;
            for (int i = 0; i < 4; ++i) f.phases[i] = snapshot.phases[size_t(i)];
            f.seconds = seconds;
            return PipelineTraceLines::clock(f);
        });
    }
}

void VideoPipeline::applyCopyAheadDepth(int depth, TarnClockRegime::Verdict verdict) {
    // Runs on the tile queue. An unchanged depth returns early, which keeps the log to real
    // changes.
    if (depth == tilePendingLimit_) return;
    pipelineLog.info("[clock] copy-ahead depth {} -> {} ({})", tilePendingLimit_, depth,
                     TarnClockRegime::toString(verdict));
    // Sends already pending are left alone. After a drop from 2 to 1 with two pending, the drain
    // takes no frame until the count has fallen to 0.
    tilePendingLimit_ = depth;
}

}  // namespace tarnwick
