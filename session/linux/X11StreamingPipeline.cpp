#include "session/linux/X11StreamingPipeline.hpp"

#include <atomic>
#include <cstddef>
#include <utility>

#include "links/StreamConnection.hpp"
#include "links/TransportTelemetry.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "pipeline/FrameTrace.hpp"
#include "pipeline/PacketRecorder.hpp"
#include "pipeline/SealedRecordWriter.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HomePaths.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "session/PresentReplay.hpp"
#include "session/SealedRecordWriter.hpp"
#include "session/StreamSnapshot.hpp"
#include "session/linux/X11FrameHandOff.hpp"
#include "session/linux/X11PipelineServices.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick {

namespace {

class TileStreamingPipeline : public StreamingPipeline {
public:
    TileStreamingPipeline(std::shared_ptr<VideoPipeline> pipeline, std::shared_ptr<FrameTrace> trace,
                          std::shared_ptr<ConnectionDiagnostics::TransportTelemetry> telemetry,
                          std::shared_ptr<PacketRecorder> recorder)
        : pipeline_(std::move(pipeline)),
          trace_(std::move(trace)),
          telemetry_(std::move(telemetry)),
          recorder_(std::move(recorder)) {}
    ~TileStreamingPipeline() override {
        if (adaptation_) adaptation_->stop();
        pipeline_->stop();
    }
    void adaptBandwidth(std::shared_ptr<BandwidthAdaptationMonitor> monitor) {
        adaptation_ = std::move(monitor);
        adaptation_->start();
    }

    void submit(std::shared_ptr<const CaptureSurface> surface, const std::vector<DisplayRect>& dirty) override {
        pollRecorder();
        if (auto pixels = framePixelsOf(std::move(surface)))
            pipeline_->submitFrame(std::move(pixels), displayTime(), changedRectsOf(dirty));
    }
    void idleTick() override { pipeline_->captureIdleTick(); }
    int64_t sentFrames() const override { return pipeline_->polled().sentFrames; }
    std::optional<ConnectionDiagnostics::TransportInterval> takeTransportInterval(double now) override {
        pollRecorder();  // the session's one-second tick: a recording ends on a still screen too
        return telemetry_->takeInterval(now);
    }
    void applyPresentFeedback(const MonitorPresentFeedback& report, double now) override {
        pipeline_->applyPresentFeedback(report, now);
    }
    void setGenlock(double phaseNs, double periodNs) override { pipeline_->setGenlock(phaseNs, periodNs); }
    void addGenlockSkip() override { pipeline_->addGenlockSkip(); }
    void sentFramesSince(uint64_t sinceNs, std::vector<PresentReplayFrame>& frames) const override {
        for (const auto& sent : pipeline_->sentFramesSince(sinceNs))
            frames.push_back(PresentReplayFrame{sent.sequence, sent.sentSeconds, sent.presentedSeconds});
    }
    void snapshotFigures(StreamSnapshotFigures& figures) const override {
        const FrameLedger ledger = pipeline_->ledgerSnapshot();
        figures.pending = pipeline_->videoPending();
        figures.inFlight = pipeline_->videoInFlight();
        figures.captured = ledger.captured;
        figures.droppedPacing = ledger.droppedPacing;
        figures.droppedPre = ledger.droppedPre;
        figures.droppedPost = ledger.droppedPost;
        // The pipeline offers its dirty union only as a copy: here it is the
        // union since the capture started, not since the previous snapshot.
        figures.dirtyUnion = pipeline_->polled().dirtyUnion;
        figures.frameLatency = LatencyCollector::summary(pipeline_->frameLatency().percentiles());
    }
    void stop() override {
        if (adaptation_) adaptation_->stop();
        pipeline_->stop();
    }
    void noteCaptureStatus(int64_t status, std::optional<uint64_t> displayTime) override {
        displayTime_ = displayTime.value_or(0);
        pipeline_->noteCaptureStatus(status, displayTime);
    }
    void noteSleep() override { pipeline_->noteSleep(); }
    void handleWake() override { pipeline_->handleWake(); }
    void noteGesture(uint64_t uptimeNs) override { pipeline_->noteGesture(uptimeNs); }
    TilePerformanceCounters takeTilePerformance() override { return pipeline_->takeTilePerformance(); }
    void pauseAndDrain(std::function<void()> done) override {
        if (adaptation_) adaptation_->stop();
        pipeline_->pauseAndDrain(std::move(done));
    }
    void reportAppliedKnobs(std::function<void(const AppliedKnobs&)> done) override {
        pipeline_->reportAppliedKnobs([done = std::move(done)](AppliedKnobs knobs) { done(knobs); });
    }
    void writeFrameTrace(const std::function<std::string()>& make) override {
        if (trace_) trace_->write(make);
    }
    void refresh() override { pipeline_->refresh(); }
    void handleBatchRefusal(int reason) override { pipeline_->handleBatchRefusal(reason); }
    void setMotionObserver(std::function<void(bool)> observer) override {
        pipeline_->setMotionObserver(std::move(observer));
    }
    void stopBandwidthAdaptation() override {
        if (adaptation_) adaptation_->stop();
    }
    void resetClockRegime() override { pipeline_->resetClockRegime(); }
    void probeEncoder(double deadline, std::function<void(std::optional<double>)> done) override {
        pipeline_->probeEncoder(deadline, std::move(done));
    }

private:
    // A fresh recording starts from a whole picture.
    void pollRecorder() {
        if (recorder_->pollSwitch(uptimeSeconds())) pipeline_->requestIntraRefresh();
    }
    // The display time of the capture tick whose picture comes next (the
    // capture calls noteCaptureStatus, then submit, on its queue).
    std::optional<uint64_t> displayTime() const {
        const uint64_t time = displayTime_.load();
        return time != 0 ? std::optional<uint64_t>(time) : std::nullopt;
    }

    std::shared_ptr<VideoPipeline> pipeline_;
    std::shared_ptr<FrameTrace> trace_;
    std::shared_ptr<ConnectionDiagnostics::TransportTelemetry> telemetry_;
    std::shared_ptr<PacketRecorder> recorder_;
    std::shared_ptr<BandwidthAdaptationMonitor> adaptation_;
    std::atomic<uint64_t> displayTime_{0};
};

class SessionPipelineHandle final : public VideoPipelinePort {
public:
    SessionPipelineHandle(std::weak_ptr<StreamingPipeline> pipeline, std::function<void(const StreamingPipeline&)> stop)
        : pipeline_(std::move(pipeline)), stop_(std::move(stop)) {}

    void stop() override {
        auto pipeline = pipeline_.lock();
        if (pipeline && stop_) std::exchange(stop_, nullptr)(*pipeline);
    }
    void setMotionObserver(std::function<void()> observer) override {
        auto pipeline = pipeline_.lock();
        if (!pipeline) return;
        if (!observer) return pipeline->setMotionObserver({});
        pipeline->setMotionObserver([observer = std::move(observer)](bool moving) {
            if (moving) observer();
        });
    }
    void stopBandwidthAdaptation() override {
        if (auto pipeline = pipeline_.lock()) pipeline->stopBandwidthAdaptation();
    }
    void resetClockRegime() override {
        if (auto pipeline = pipeline_.lock()) pipeline->resetClockRegime();
    }
    void noteSleep() override {
        if (auto pipeline = pipeline_.lock()) pipeline->noteSleep();
    }
    void handleWake() override {
        if (auto pipeline = pipeline_.lock()) pipeline->handleWake();
    }
    void noteGesture(uint64_t uptimeNs) override {
        if (auto pipeline = pipeline_.lock()) pipeline->noteGesture(uptimeNs);
    }
    // The reason first (a refused batch after near-copy patches turns the
    // patches off), then the whole picture.
    void refreshForReceiver(RefreshReason reason) override {
        auto pipeline = pipeline_.lock();
        if (!pipeline) return;
        pipeline->handleBatchRefusal(batchRefusalCode(reason));
        pipeline->refresh();
    }

    static int batchRefusalCode(RefreshReason reason) {
        switch (reason) {
            case RefreshReason::batchRefused: return 0;
            case RefreshReason::second: return 1;
            case RefreshReason::unspecified: return 2;
        }
        return 2;
    }

private:
    std::weak_ptr<StreamingPipeline> pipeline_;
    std::function<void(const StreamingPipeline&)> stop_;
};

}  // namespace

std::shared_ptr<VideoPipelinePort> makeSessionPipelineHandle(std::weak_ptr<StreamingPipeline> pipeline,
                                                             std::function<void(const StreamingPipeline&)> stop) {
    return std::make_shared<SessionPipelineHandle>(std::move(pipeline), std::move(stop));
}

std::shared_ptr<StreamingPipeline> makeStreamingPipeline(StreamingPipelineSetup setup) {
    if (!setup.transport || !setup.connection) return nullptr;
    VideoPipelineConfig config;
    config.route = PipelineRoute::tiles;
    config.displayID = setup.displayID;
    config.displayName = setup.displayName;
    config.width = setup.width;
    config.height = setup.height;
    config.virtualDisplayRefreshRate = setup.refreshRate;
    config.transportKind = setup.transportKind;
    config.firstFrameDelivered = setup.firstFrameDelivered;
    applyStreamTileSettings(setup.tiles, config);
    // The raw route refuses an encrypted link: it would end the link at its first frame.
    config.encryptedLink = setup.transport->phase() == SecureSessionPhase::encrypted;

    VideoPipelineServices services = VideoPipelineServices::standard();
    if (setup.queue) services.queue = setup.queue;
    if (setup.tileQueue) services.tileQueue = setup.tileQueue;
    if (setup.appServices) setup.appServices(services);
    auto telemetry = std::make_shared<ConnectionDiagnostics::TransportTelemetry>(config.bandwidthCeilingBitsPerSecond,
                                                                                 setup.startedAt);
    services.connectionDiagnostics = telemetry;
    // Every packet the pipeline sends passes the recorder on its way to the connection.
    // A recording opens on the whole picture its start asks for.
    auto recorder = std::make_shared<PacketRecorder>(
        HomePaths::logs(), DispatchQueue::make("Tarnwick packet recorder"), [] { return wallClockSeconds(); },
        [](ByteView packet) { return tilePacketIsFullRefresh(packet, monitorPacketCode(MonitorPacketType::tileFrame)); });
    services.writeSealedRecord = [recorder, health = setup.healthTelemetry,
                                  write = makeSealedRecordWriter(setup.transport, setup.connection, telemetry)](
                                     ByteView packet, SendCompletion::Callback completion) {
        recorder->record(packet);
        if (health) {
            SealedRecordWrite accounting;
            accounting.startUptimeNs = uptimeNanoseconds();
            accounting.latency = health;
            completion = accountedCompletion(std::move(completion), accounting, int64_t(packet.size()));
        }
        return write(packet, std::move(completion));
    };
    services.cancelConnection = [connection = setup.connection] { connection->cancel(); };
    services.firstPictureSent = setup.firstPictureSent;
    if (setup.settings) services.settings = setup.settings;
    if (setup.stepAsideHeld) services.stepAsideHeld = setup.stepAsideHeld;
    const auto transportKind = config.transportKind;
    const double ceiling = config.bandwidthCeilingBitsPerSecond;
    auto trace = services.trace;
    auto environment = services.environment;
    auto pipeline = VideoPipeline::make(std::move(config), std::move(services));
    if (!pipeline) return nullptr;
    auto streaming =
        std::make_shared<TileStreamingPipeline>(pipeline, std::move(trace), std::move(telemetry), std::move(recorder));
    if (auto monitor = makeBandwidthAdaptation(pipeline, transportKind, ceiling, environment))
        streaming->adaptBandwidth(std::move(monitor));
    return streaming;
}

TilePerformanceCounters StreamingPipeline::takeTilePerformance() { return {}; }

}  // namespace tarnwick
