#pragma once
// The per-display sending engine of the tile route. A session makes one when
// the capture of a receiver's virtual display starts and drops it when the
// capture stops. It admits captured frames into a one-frame slot (newest wins,
// dirty rectangles merged), drains the slot on the tile queue under the pending
// limit, the encoder pacing and the wire credit, encodes each frame through the
// tile route, writes the packets through the session's sealed write and
// accounts for their delivery, and keeps the clock regime, the latency
// collector, the link sample and the counters the session polls.
//
// Calling order: make() (which starts it), then frames through submitFrame()
// from any thread, refresh() and the feedback calls from any thread, and
// stop() once. Work queued for later holds the pipeline weakly and does nothing
// once it is gone. Tile-route state lives on the tile queue and takes no lock;
// the slot, the polled figures, the sent-frame log, the link sample and the
// clock state each sit behind their own lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/CaptureHealth.hpp"
#include "display/VDClockMonitor.hpp"
#include "links/TarnTransport.hpp"
#include "links/TransportKind.hpp"
#include "pipeline/AppliedKnobs.hpp"
#include "pipeline/BandwidthAdaptation.hpp"
#include "pipeline/CapturedFrame.hpp"
#include "pipeline/ClockRegimeModel.hpp"
#include "pipeline/CopyAheadLead.hpp"
#include "pipeline/DisplayTimePicker.hpp"
#include "pipeline/LatencyCollector.hpp"
#include "pipeline/MotionRecords.hpp"
#include "pipeline/TileRoute.hpp"
#include "pipeline/VideoEncoder.hpp"
#include "pipeline/VideoPipelineServices.hpp"
#include "protocol/Pacers.hpp"
#include "tiles/TileDirtyRegionAccumulator.hpp"
#include "tiles/TileSwitches.hpp"

namespace tarnwick {

// How the pipeline sends its frames: tiles, compressed whole frames, or
// uncompressed NV12 frames.
enum class PipelineRoute { tiles, video, rawNV12 };

struct VideoPipelineConfig {
    PipelineRoute route = PipelineRoute::tiles;
    // The video route's codec and compression settings (their size none: the
    // display's size).
    VideoCodec videoCodec = VideoCodec::h264;
    std::optional<VideoEncoderSettings> videoSettings;
    uint32_t displayID = 0;
    std::string displayName;
    int width = 0;
    int height = 0;
    // 0 for 8-bit capture, 3 (sdr) or 4 (hdr) for 10-bit.
    uint8_t deepTileFormat = 0;
    double virtualDisplayRefreshRate = 60;
    // Bands per frame. `reloadTileBands` (the session's band note, re-read at
    // most once a second) returns the new count when it changed.
    int tileBands = 1;
    std::function<std::optional<int>(double uptime)> reloadTileBands;
    int patchCapability = 0;
    // The receiver's residual capability (0: never residuals).
    int residualCapability = 0;
    // The sideways-copy mode at each frame; empty: the encoder's own switch.
    std::function<HorizontalShift::Mode()> horizontalShiftMode;
    int scrollCopyMode = 0;
    bool exactMotionLink = false;
    TransportKind transportKind = TransportKind::networkLink;
    bool adaptiveBandwidth = false;
    // The session's link ceiling, 0 when none; 3e9 marks a USB SuperSpeed link.
    double bandwidthCeilingBitsPerSecond = 0;
    // A capture started after the session already delivered a first picture
    // sends no second acknowledgement.
    bool firstFrameDelivered = false;
    // The session's packets are sealed by an encrypted secure session. Raw
    // frames never go over such a link: the raw route does not start there.
    bool encryptedLink = false;
};

// Counters of the frame intake.
struct FrameLedger {
    int captured = 0;
    int droppedPacing = 0;
    int droppedPre = 0;
    int droppedPost = 0;
    bool operator==(const FrameLedger&) const = default;
};

// Figures the session polls.
struct PolledFigures {
    int sentFrames = 0;
    std::optional<PixelRect> dirtyUnion;
    // Summed over the tile frames since the session last took them.
    TileEncoderPerformanceCounters tilePerformance;
};


// The drain's encoder pacing: hold the encoder while more frames are on the wire
// than the target depth.
struct EncoderPacing {
    int targetDepth = 1;
    int burstTargetDepth = 0;
    uint64_t stepNs = 2'000'000;
    uint64_t maxHoldNs = 8'333'334;
};

// Per-second statistics of the tile route (logged with TK_TILE_STATS=1).
struct TileStatsWindow {
    double start = 0;
    int frames = 0;
    int skipped = 0;
    int tiles = 0;
    int nv12 = 0;
    int64_t bytes = 0;
    int bands = 0;
    int paced = 0;
    int wireWaits = 0;
    int deferred = 0;
    double encodeMs = 0;
    double encodeMaxMs = 0;
    double captureDelayMs = 0;
    double captureDelayMaxMs = 0;
    int capturedAtStart = 0;
};

class DispatchTimer;
struct MonitorPresentFeedback;

class VideoPipeline : public std::enable_shared_from_this<VideoPipeline> {
public:
    // Makes and starts a pipeline; none when it cannot run (no queues, no write,
    // a frame size the encoder cannot take, a route the link refuses).
    static std::shared_ptr<VideoPipeline> make(VideoPipelineConfig config, VideoPipelineServices services);
    // Why a pipeline of this configuration must not start on its link (logged
    // by make()), or none.
    static std::optional<std::string> routeRefusal(const VideoPipelineConfig& config);
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // ---- the session's calls ----
    // Stops taking frames; drops the frames the slot, the pickers and the
    // refresh path hold, after the blocks already on the pipeline and tile
    // queues. Called on one of those queues, it does not wait for itself. The
    // encoder stays until the pipeline goes.
    void stop();
    bool isRunning() const { return running_.load(); }
    // One captured frame: counts it and offers it to the tile route. `dirty`
    // empty means the whole frame may have changed.
    void submitFrame(PixelBuffer pixels, std::optional<uint64_t> displayHost, std::vector<PixelRect> dirty);
    // A capture tick without a new picture. On the whole-frame routes the
    // last picture that pacing or admission turned away is offered again, so
    // the last change before the screen goes still is not lost.
    void captureIdleTick();
    // The receiver asked for a whole picture.
    void refresh();
    // A picture the receiver can start from: a key frame on the video route, a
    // whole tile frame on the tiles route.
    void requestIntraRefresh();
    // Whether the video route compresses in software (false on other routes).
    bool videoEncoderIsSoftware() const;
    // Packets of the whole-frame routes written and not yet completed, and
    // frames inside the video encoder.
    int videoPending() const { return videoPending_.load(); }
    int videoInFlight() const { return videoInFlight_.load(); }
    // The receiver refused a batch (reason 0), or another refusal (1, 2).
    void handleBatchRefusal(int reason);
    // Before a system sleep, and after the wake: the encoder starts afresh and,
    // when no new frame went out within 2.5 s, the last picture is sent again
    // (unless the screen is locked).
    void noteSleep();
    void handleWake();
    // The session's observer of motion video (none clears it). Motion video is
    // never started, so the observer only ever hears false, on the main thread.
    void setMotionObserver(std::function<void(bool)> observer);
    // A system gesture began at `uptimeNs` (any thread): taken on the tile
    // queue. Motion video never starts, so it changes nothing that is sent.
    void noteGesture(uint64_t uptimeNs);
    // The receiver's presentation queue depth from its feedback.
    void noteReceiverQueueDepth(int depth);
    // One presentation report of the receiver at uptime `now`: its queue depth
    // and, while scroll prediction is on, the copy-ahead lead.
    void applyPresentFeedback(const MonitorPresentFeedback& feedback, double now);
    double copyAheadLeadMs() const;
    void setAdaptiveBudget(double bitsPerSecond);
    void resetClockRegime();
    // The display clock of the genlock code: phase and period in host-tick
    // nanoseconds; a skip holds the next picked frame one window longer.
    void setGenlock(double phaseNs, double periodNs);
    void addGenlockSkip();
    // Every sample of the capture stream: its raw frame status and display time
    // (host ticks); logs the cadence of each second while "capturelog" is in the
    // motion switch file.
    void noteCaptureStatus(std::optional<int64_t> status, std::optional<uint64_t> displayHost);
    // Stops like stop() and releases the encoders, then waits (at most 2 s) for
    // the packets on the wire; `completion` runs on the pipeline queue, also
    // when the pipeline went meanwhile.
    void pauseAndDrain(std::function<void()> completion);
    // The pipeline's knob values, handed to `completion` on the tile queue.
    void reportAppliedKnobs(std::function<void(AppliedKnobs)> completion);
    // The pair probe's benchmark of the tile encoder, on the tile queue: the mean
    // encode milliseconds of a worst-case frame, or none when the pipeline does
    // not run or the deadline (uptime seconds) passes first.
    void probeEncoder(double deadline, std::function<void(std::optional<double>)> completion);

    // ---- what the session reads (any thread) ----
    FrameLedger ledgerSnapshot() const;
    PolledFigures polled() const;
    // The tile performance counters summed since the last take; reset to zeros.
    TilePerformanceCounters takeTilePerformance();
    BandwidthLinkSample linkSample() const;
    const LatencyCollector& frameLatency() const { return frameLatency_; }
    struct SentFrame {
        int sequence = 0;
        double sentSeconds = 0;
        double presentedSeconds = 0;
    };
    std::vector<SentFrame> sentFramesSince(uint64_t hostNs) const;
    TarnClockRegime::Verdict lastClockVerdict() const;

    // ---- tile-queue state, for tests and the session's summaries ----
    // Read on the tile queue (or after it went idle).
    int tilePending() const { return tilePending_; }
    int tilePendingLimit() const { return tilePendingLimit_; }
    bool patchesSent() const { return patchesSent_; }
    bool patchDisabled() const { return patchDisabled_; }
    bool tileRefreshPending() const { return tileRefreshPending_; }
    int slotReplacedTotal() const;
    int slotCapturedTotal() const;
    const TileStatsWindow& tileStats() const { return tileStats_; }
    const MotionDetector& motionDetector() const { return motionDetector_; }
    // The time of the last gesture taken (0: none yet).
    uint64_t lastGestureNs() const { return lastGestureNs_; }
    bool lastFramePreSleep() const { return lastFramePreSleep_; }
    bool refineArmed() const { return refineArmed_; }
    bool predictCheckArmed() const { return predictArmed_; }
    const TarnPredict::Stats& predictStats() const { return predictStats_; }
    const TarnPredict::Stats& eventStats() const { return eventStats_; }
    bool revertOwed() const { return revertOwed_.has_value(); }
    int receiverPresentationQueueDepth() const { return receiverPresentationQueueDepth_.load(); }
    int outstandingTiles() const { return route_ ? route_->outstandingTiles() : 0; }

    // The bits per second at which wire credit is spent; 0 when pacing is off.
    // Tile queue.
    double wirePaceRate() const;

private:
    VideoPipeline(VideoPipelineConfig config, VideoPipelineServices services);
    bool start();

    // Intake and slot (any thread); drain and sending (tile queue).
    void markFrameArrived();
    void offerTileFrame(TileFrame frame, std::vector<PixelRect> dirty);

    // Pickers before the slot (pipeline queue).
    struct PickedFrame {
        TileFrame frame;
        std::vector<PixelRect> rects;
    };
    void framePhasePick(PickedFrame picked, int framePhase);
    void flushPickerHeld(uint64_t generation, std::optional<uint64_t> arrival);
    void offerByDisplayTime(PickedFrame picked, double phaseNs, double periodNs);
    void applyPickerActions(const std::vector<DisplayTimePicker::Action>& actions);
    void displayTimeTimerFired(int64_t window);
    void offerByArrival(PickedFrame picked, double phaseNs, double periodNs);
    void arrivalTimerFired(int64_t window, double periodNs);
    void skippedWindowTimerFired(int64_t window);
    void armPickerTimer(double delayNs, std::function<void(VideoPipeline&)> fired);
    void stopTileWork();
    void waitForDrain(double deadline, std::function<void()> completion);
    void clearPickers();
    void putInTileSlot(TileFrame frame, std::vector<PixelRect> dirty, bool flushed);
    void latchFirstPicture();
    void startTraceTimer();
    // The whole-frame routes (capture thread; encoder output on the pipeline queue).
    bool startWholeFrameRoute();
    void submitWholeFrame(const PixelBuffer& pixels, std::optional<uint64_t> displayHost, uint64_t arrival);
    // Paces, admits and encodes (or sends) one picture; false when it was turned away.
    bool offerWholeFrame(const PixelBuffer& pixels, std::optional<uint64_t> displayHost, uint64_t arrival);
    // The frame pacer of the intake on a frame's presentation time (host-tick
    // nanoseconds); a refused frame counts as dropped by pacing.
    bool paceFrame(uint64_t presentationNs);
    bool admitPacedLocked(uint64_t presentationNs);  // pacerLock_ held
    // The tiles route's pacing: false when the frame is turned away, its
    // rectangles then kept for the next frame let through (into `dirty`).
    bool paceTileFrame(uint64_t presentationNs, std::vector<PixelRect>& dirty);
    // Earlier rectangles followed by later ones when both lists are non-empty,
    // else the whole frame.
    static std::vector<PixelRect> mergeRects(const std::vector<PixelRect>& first,
                                             const std::vector<PixelRect>& second);
    double presetFrameRate() const;
    bool admitFrame();
    bool admitRawFrame();
    // False when admission turned the picture away.
    bool sendRawFrame(const FramePixels& pixels, uint64_t arrival);
    void handleEncodedFrame(VideoEncodeStatus status, std::optional<EncodedVideoFrame> frame);
    void sendVideoPacket(const Bytes& packet);
    void writeUncounted(const Bytes& packet);
    void stopWholeFrameRoute();
    void queueDrain(double delaySeconds);
    void drainTileSlot();
    bool drainMustWait();
    void sendTileFrame(const TileFrame& frame, const std::vector<PixelRect>& dirty, bool live);
    // Pushes the tunables, the ceiling and the switches into the route; returns
    // the encoder tunables of this frame.
    EncoderTuning::Values pushFrameOptions();
    void writeFrameTraceLines(const TileRoute::Stats& stats, uint32_t seq, double frameMs, double entryWallMs,
                              double lockedWallMs, int bands);
    // The exact-tile pass within the frame budget; the tiles it sent.
    int runSecondPass(const uint8_t* pixels, size_t bytesPerRow, uint64_t frameTimeNs, uint64_t t0, double budgetMs,
                      int64_t& bytesSent);
    void noteTileStats(const TileRoute::Stats& stats);
    // The residual and sideways-shift shadow windows: one frame added, a
    // window's line logged once a second when it measured anything.
    void noteShadowWindows(const TileRoute::Stats& stats);
    void noteUnreportedChanges(const TileRoute::Stats& stats, int secondFound);
    // Refine on still: passes that resend the last frame so that tiles sent
    // lossy while the screen moved go out exact once it stands still.
    void armRefineTimer(int delayMs);
    void refineStillTiles();
    void finishRefineEpisode(int remaining);
    // Scroll prediction: after each sent frame the guesses are scored and the
    // check before the next refresh is armed; the check may send a predicted
    // copy (or, in shadow mode, only record the guess).
    void scorePredictionsAfterFrame(uint64_t displayNs, const TileRoute::Stats& stats);
    void armPredictCheck(uint64_t targetNs, double leadMs);
    void runPredictCheck(uint64_t targetNs);
    TarnPredict::Switch predictSwitch() const;
    void sendEventPredictedCopy(uint64_t targetNs, double periodNs);
    // A predicted copy (either method) that no real frame follows by the
    // next refresh is taken back by sending the last real frame again.
    void armRevertCheck(uint64_t targetNs, double periodNs);
    void revertEventPrediction();
    void revertGapPrediction();
    // The guess is taken back: the last real frame is owed to the receiver
    // until it goes out, now or when the wire is next free.
    void oweRevert(bool event, int dy);
    void sendOwedRevert();
    // A frame went out while a revert was owed: it carried the real picture.
    void settleOwedRevert();
    void logRevert(std::string_view lateness);
    // The momentum events' shift between a guess for the refresh at `guessMs`
    // and a frame displayed at `frameMs`; none when the events do not define one.
    std::optional<int> eventsShift(double guessMs, double frameMs) const;
    void scoreEventGuesses(double frameMs, const TileRoute::Stats& stats);
    void sendPredictedCopy(const TileRoute::PredictedCopy& copy, TarnPredict::Stats& stats, uint64_t targetNs);
    double refreshPeriodNs() const;
    void sendPendingRefresh();
    void recordSentFrame(uint32_t sequence);

    // Packets (tile queue; completions from the connection's queue).
    struct PacketSend {
        bool countsAsFrameEnd = false;
        std::optional<uint32_t> frameTraceSeq;
        uint32_t bandTraceSeq = 0;
        int bandIndex = 0;
        bool bandTraced = false;
        bool estimatorActive = false;
        bool formatPolicyActive = false;
        int64_t byteCount = 0;
    };
    void sendTilePacket(ByteView packet, PacketSend send);
    void writeCompleted(ByteView packet, SendCompletion::Callback completion);
    static void completeTilePacket(const std::weak_ptr<VideoPipeline>& weak, const std::shared_ptr<FrameTrace>& trace,
                                   std::optional<ConnectionError> error, const PacketSend& send);
    void finishTilePacket(bool ok, uint64_t completedNs, const PacketSend& send);
    void publishLinkSample();

    // Clock observation (under clockLock_).
    void observeDisplayTime(uint64_t hostTicks, double displayMs);
    void resetClockLocked(double startMs);
    void resetWatchdogLocked();
    void freshVDClockLocked();
    void reportClockRegimeLocked();
    void applyCopyAheadDepth(int depth, TarnClockRegime::Verdict verdict);

    double wallMs() const;
    static double wallClockMs();
    bool traceOpen() const;

    const VideoPipelineConfig config_;
    // The residual switch for the receiver's capability (tile queue).
    TileResidual tileResidual_ = TileResidual::make(config_.residualCapability);
    int tileBands_;  // tile queue
    VideoPipelineServices services_;
    std::atomic<bool> running_{false};
    std::atomic<int> captured_{0};
    std::atomic<int> receiverPresentationQueueDepth_{0};
    std::atomic<int> droppedPre_{0};
    std::atomic<int> droppedPacing_{0};

    // The intake's frame pacer (capture threads).
    std::mutex pacerLock_;
    FrameRatePacer pacer_;  // guarded by pacerLock_
    // The changed rectangles of frames the pacer turned away since the last one
    // it let through (empty: the whole frame); guarded by pacerLock_.
    std::optional<std::vector<PixelRect>> pacedOutRects_;

    // Looks at the trace switch once a second (pipeline queue).
    std::unique_ptr<DispatchTimer> traceTimer_;

    // The whole-frame routes: counters any thread reads, the encoder and the
    // converter behind one lock (the capture thread encodes, stop releases).
    std::atomic<int> videoPending_{0};
    std::atomic<int> videoInFlight_{0};
    std::atomic<bool> forceIntraRefresh_{false};
    mutable std::mutex wholeFrameLock_;
    std::mutex heldFrameLock_;
    PixelBuffer heldWholeFrame_;  // the newest picture turned away; guarded by heldFrameLock_
    std::unique_ptr<VideoEncoder> videoEncoder_;         // guarded by wholeFrameLock_
    std::unique_ptr<class NV12Converter> nv12Converter_;  // guarded by wholeFrameLock_
    int64_t lastPresentationNs_ = -1;                     // guarded by wholeFrameLock_

    // Tile queue only.
    std::unique_ptr<TileRoute> route_;
    bool tileRefreshPending_ = false;
    bool patchesSent_ = false;
    bool patchDisabled_ = false;
    bool lastSentOnReceiver_ = false;
    int tilePending_ = 0;
    int tilePendingLimit_ = 2;
    EncoderPacing encoderPacing_;
    double encoderPacingUntil_ = 0;
    TarnTransport::WireCredit wireCredit_;
    TarnTransport::BandwidthEstimator tileBandwidth_;
    double adaptiveBudgetBitsPerSecond_ = 0;
    std::optional<TileFrame> lastTileFrame_;
    int tileSweep_ = 0;
    double lastFrameEncodeMs_ = 0;
    double lastSecondPassMs_ = 0;
    const double frameBudgetMs_;
    TileStatsWindow tileStats_;
    // The shadow windows (started with the route) and the sideways-shift mode of the frame in hand.
    TileResidual::Window residualWindow_;
    HorizontalShift::Window hshiftWindow_;
    HorizontalShift::Mode frameHshiftMode_ = HorizontalShift::Mode::off;
    bool lastFramePreSleep_ = false;
    std::function<void(bool)> motionObserver_;
    struct RefineEpisode {
        double startMs = 0;
        int passes = 0;
        int refined = 0;
        int firstOutstanding = 0;
    };
    std::optional<RefineEpisode> refineEpisode_;
    bool refineArmed_ = false;
    uint64_t refineGeneration_ = 0;
    struct UnreportedChanges {
        int widened = 0;
        int recent = 0;
        int watched = 0;
        int swept = 0;
        int second = 0;
        double since = 0;
    };
    UnreportedChanges unreported_;
    std::map<int, int> lateAt_;
    uint64_t lastFrameNs_ = 0;
    bool predictArmed_ = false;
    uint64_t predictGeneration_ = 0;
    GapPredictor gapPredictor_{std::nullopt, std::nullopt, 4};
    struct ShadowGuess {
        uint64_t displayNs = 0;
        int dy = 0;
        uint64_t fromNs = 0;
        int dy1 = 0;
        int dy2 = 0;
        std::string scroll;
    };
    std::optional<ShadowGuess> shadowPending_;
    EventPredictor eventPredictor_{34, 42, 2, 2, {}};
    struct EventGuess {
        double displayMs = 0;
        int dy = 0;
        double fromMs = 0;
    };
    std::optional<EventGuess> eventPending_;
    std::optional<EventGuess> eventSent_;
    std::optional<int> gapSent_;  // the shift of a gap copy not yet followed by a real frame
    uint64_t revertGeneration_ = 0;
    // A guess taken back whose real picture has not gone out yet (tile queue).
    struct OwedRevert {
        bool event = false;  // an event-based copy, else a gap copy
        int dy = 0;
        double since = 0;  // uptime seconds
    };
    std::optional<OwedRevert> revertOwed_;
    TarnPredict::Stats predictStats_;
    TarnPredict::Stats eventStats_;
    double predictLoggedAt_ = 0;
    MotionDetector motionDetector_;
    MotionScreens motionScreens_;
    uint64_t lastGestureNs_ = 0;

    // Read once at creation.
    const bool tileStatsOn_;
    const bool wholeFramesOn_;
    const double wirePaceFraction_;

    LatencyCollector frameLatency_;

    mutable std::mutex slotLock_;
    std::optional<TileFrame> tileSlot_;                // guarded by slotLock_
    TileDirtyRegionAccumulator tileSlotDirtyRegions_;  // guarded by slotLock_
    int tileSlotReplaced_ = 0;                         // guarded by slotLock_
    bool tileDrainScheduled_ = false;                  // guarded by slotLock_
    int tileSlotCapturedTotal_ = 0;                    // guarded by slotLock_
    int tileSlotReplacedTotal_ = 0;                    // guarded by slotLock_

    mutable std::mutex firstPictureLock_;
    bool ackSent_ = false;   // guarded by firstPictureLock_
    bool reported_ = false;  // guarded by firstPictureLock_

    mutable std::mutex polledLock_;
    PolledFigures polled_;  // guarded by polledLock_

    mutable std::mutex sentFrameLogLock_;
    std::vector<std::pair<int, uint64_t>> sentFrameLog_;  // guarded by sentFrameLogLock_

    mutable std::mutex linkSampleLock_;
    BandwidthLinkSample publishedLinkSample_;  // guarded by linkSampleLock_

    mutable std::mutex clockLock_;
    TarnClockRegime::Regime clockRegime_;                                         // guarded by clockLock_
    TarnClockRegime::PhaseLock clockPhaseLock_;                                   // guarded by clockLock_
    double clockRegimeStartMs_ = 0;                                               // guarded by clockLock_
    double clockRegimeLastMs_ = 0;                                                // guarded by clockLock_
    std::vector<double> clockRegimeTimes_;                                        // guarded by clockLock_
    TarnClockRegime::Verdict lastClockVerdict_ = TarnClockRegime::Verdict::unknown;  // guarded by clockLock_
    int clockReports_ = 0;                                                        // guarded by clockLock_
    VDClockMonitor vdClock_;                                                      // guarded by clockLock_
    VirtualDisplayClock::RegimeWatchdog clockRegimeWatchdog_;                     // guarded by clockLock_

    // Pipeline queue only: the pickers.
    const double vdPeriodNs_;
    std::unique_ptr<DispatchTimer> dlTimer_;
    DisplayTimePicker dtPicker_;
    std::map<int, PickedFrame> dtFrames_;
    int dtNextID_ = 0;
    int64_t dtArmedWindow_ = DisplayTimePicker::noWindow;
    std::optional<PickedFrame> dlHeld_;
    int64_t dlArmedWindow_ = DisplayTimePicker::noWindow;
    int64_t dlLastSendWindow_ = DisplayTimePicker::noWindow;
    std::optional<PickedFrame> pickerHeld_;
    uint64_t pickerFlushGeneration_ = 0;
    FramePicker::SlotCounter pickerSlots_;
    double pickerLastKeptNs_ = 0;

    mutable std::mutex genlockLock_;
    double genlockPhaseNs_ = 0;   // guarded by genlockLock_
    double genlockPeriodNs_ = 0;  // guarded by genlockLock_
    int genlockSkips_ = 0;        // guarded by genlockLock_

    mutable std::mutex copyAheadLock_;
    CopyAheadLead copyAheadLead_;  // guarded by copyAheadLock_

    mutable std::mutex cadenceLock_;
    CaptureCadenceLog captureCadence_;  // guarded by cadenceLock_
};

}  // namespace tarnwick
