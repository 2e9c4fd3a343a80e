#include "session/linux/X11StreamingPipeline.hpp"

#include <utility>

#include "links/StreamConnection.hpp"
#include "pipeline/FrameTrace.hpp"
#include "pipeline/SealedRecordWriter.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/HomePaths.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "session/PresentReplay.hpp"
#include "session/StreamSnapshot.hpp"
#include "session/linux/X11FrameHandOff.hpp"

namespace tarnwick {

namespace {

class TileStreamingPipeline : public StreamingPipeline {
public:
    explicit TileStreamingPipeline(std::shared_ptr<VideoPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
    ~TileStreamingPipeline() override { pipeline_->stop(); }

    void submit(std::shared_ptr<const CaptureSurface> surface, const std::vector<DisplayRect>& dirty) override {
        if (auto pixels = framePixelsOf(std::move(surface)))
            pipeline_->submitFrame(std::move(pixels), std::nullopt, changedRectsOf(dirty));
    }
    int64_t sentFrames() const override { return pipeline_->polled().sentFrames; }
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
    void stop() override { pipeline_->stop(); }
    void refresh() override { pipeline_->refresh(); }
    void handleBatchRefusal(int reason) override { pipeline_->handleBatchRefusal(reason); }
    void setMotionObserver(std::function<void(bool)> observer) override {
        pipeline_->setMotionObserver(std::move(observer));
    }
    void resetClockRegime() override { pipeline_->resetClockRegime(); }
    void probeEncoder(double deadline, std::function<void(std::optional<double>)> done) override {
        pipeline_->probeEncoder(deadline, std::move(done));
    }

private:
    std::shared_ptr<VideoPipeline> pipeline_;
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
    void resetClockRegime() override {
        if (auto pipeline = pipeline_.lock()) pipeline->resetClockRegime();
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

    VideoPipelineServices services;
    services.queue = setup.queue;
    services.tileQueue = setup.tileQueue;
    services.writeSealedRecord = makeSealedRecordWriter(setup.transport, setup.connection);
    services.cancelConnection = [connection = setup.connection] { connection->cancel(); };
    services.firstPictureSent = setup.firstPictureSent;
    services.settings = setup.settings;
    services.trace = std::make_shared<FrameTrace>(HomePaths::logs());
    if (setup.stepAsideHeld) services.stepAsideHeld = setup.stepAsideHeld;
    auto pipeline = VideoPipeline::make(std::move(config), std::move(services));
    if (!pipeline) return nullptr;
    return std::make_shared<TileStreamingPipeline>(std::move(pipeline));
}

}  // namespace tarnwick
