#include "session/linux/X11StreamingDirectCapture.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "display/DirectDisplayStreamCapture.hpp"
#include "session/linux/X11StreamingPipeline.hpp"

namespace tarnwick {

namespace {

CaptureFrameStatus captureStatus(DisplayStreamFrameStatus status) {
    switch (status) {
        case DisplayStreamFrameStatus::frameComplete: return CaptureFrameStatus::complete;
        case DisplayStreamFrameStatus::frameIdle: return CaptureFrameStatus::idle;
        case DisplayStreamFrameStatus::frameBlank: return CaptureFrameStatus::blank;
        case DisplayStreamFrameStatus::stopped: return CaptureFrameStatus::stopped;
    }
    return CaptureFrameStatus::stopped;
}

// The platform's streams with each tick told to the hooks before the capture sees it.
class TickingStreams final : public DisplayStreamPlatform {
public:
    TickingStreams(std::shared_ptr<DisplayStreamPlatform> inner, X11DirectCaptureHooks hooks)
        : inner_(std::move(inner)), hooks_(std::move(hooks)) {}

    std::shared_ptr<DisplayStreamHandle> create(DisplayID display, DisplayStreamSize size,
                                                const DisplayStreamProperties& properties,
                                                std::shared_ptr<DispatchQueue> queue, FrameHandler handler) override {
        auto ticked = [hooks = hooks_, handler = std::move(handler)](DisplayStreamFrameStatus status,
                                                                     uint64_t displayTime,
                                                                     std::shared_ptr<const CaptureSurface> surface) {
            const CaptureFrameStatus tick = captureStatus(status);
            if (hooks.tick) hooks.tick(tick);
            if (auto pipeline = hooks.pipeline ? hooks.pipeline() : nullptr) {
                const auto time = displayTime != 0 ? std::optional<uint64_t>(displayTime) : std::nullopt;
                pipeline->noteCaptureStatus(static_cast<int64_t>(tick), time);
            }
            handler(status, displayTime, std::move(surface));
        };
        return inner_->create(display, size, properties, std::move(queue), std::move(ticked));
    }

private:
    std::shared_ptr<DisplayStreamPlatform> inner_;
    X11DirectCaptureHooks hooks_;
};

// What the display-stream capture needs of the pipeline: whole pictures go to
// the running pipeline; its own health record answers the capture's refresh asks.
class PipelineFeed final : public DirectCapturePipeline {
public:
    explicit PipelineFeed(std::function<std::shared_ptr<StreamingPipeline>()> pipeline)
        : pipeline_(std::move(pipeline)) {}

    void withCaptureHealth(const std::function<void(CaptureHealth&)>& body) override {
        std::lock_guard guard(lock_);
        body(health_);
    }
    void markFrameArrived() override {}
    void requestIntraRefresh() override {
        if (auto pipeline = running()) pipeline->refresh();
    }
    void submitSurface(std::shared_ptr<const CaptureSurface> surface, uint64_t) override {
        if (auto pipeline = running()) pipeline->submit(std::move(surface), {});
    }

private:
    std::shared_ptr<StreamingPipeline> running() const { return pipeline_ ? pipeline_() : nullptr; }

    const std::function<std::shared_ptr<StreamingPipeline>()> pipeline_;
    std::mutex lock_;
    CaptureHealth health_;  // guarded by lock_
};

// Keeps the feed alive as long as the capture that holds it weakly. A capture
// let go without a stop stops as it goes.
class X11DirectCapture final : public DirectCapture {
public:
    X11DirectCapture(std::shared_ptr<PipelineFeed> feed, std::shared_ptr<DirectDisplayStreamCapture> capture)
        : feed_(std::move(feed)), capture_(std::move(capture)) {}

    bool start(DisplayID display, DisplayCapturePreset preset, bool showCursor) override {
        return capture_->start(display, preset, showCursor);
    }
    void stop() override { capture_->stop(); }

private:
    std::shared_ptr<PipelineFeed> feed_;
    std::shared_ptr<DirectDisplayStreamCapture> capture_;
};

}  // namespace

std::shared_ptr<DirectCapture> startX11DirectCapture(std::shared_ptr<DisplayStreamPlatform> platform, DisplayID display,
                                                     DisplayCapturePreset preset, bool showCursor,
                                                     std::shared_ptr<DispatchQueue> queue, X11DirectCaptureHooks hooks) {
    if (!platform) return nullptr;
    auto feed = std::make_shared<PipelineFeed>(hooks.pipeline);
    auto streams = std::make_shared<TickingStreams>(std::move(platform), std::move(hooks));
    // The step-aside hold is the pipeline's own: it drops the pictures while the receiver steps aside.
    auto capture = DirectDisplayStreamCapture::make(std::move(streams), feed, std::move(queue));
    auto direct = std::make_shared<X11DirectCapture>(std::move(feed), std::move(capture));
    if (!direct->start(display, preset, showCursor)) return nullptr;
    return direct;
}

}  // namespace tarnwick
