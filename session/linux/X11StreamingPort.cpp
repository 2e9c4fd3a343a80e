#include "session/linux/X11StreamingPort.hpp"

#include <mutex>

#include "display/x11/X11CaptureBackend.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "links/ConnectionPaths.hpp"
#include "pairing/SecureSession.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/StreamConfiguration.hpp"
#include "session/linux/X11StreamingPipeline.hpp"

namespace tarnwick {

namespace {

const Log& log() { return ConnectionDiagnostics::connectionLog(); }

// The stream's output, holding the port weakly so the stream and the port do
// not keep each other alive.
class ForwardingOutput : public CaptureStreamOutput {
public:
    explicit ForwardingOutput(std::weak_ptr<CaptureStreamOutput> target) : target_(std::move(target)) {}
    void didOutputFrame(const CaptureFrame& frame, CaptureOutputType type) override {
        if (auto target = target_.lock()) target->didOutputFrame(frame, type);
    }

private:
    std::weak_ptr<CaptureStreamOutput> target_;
};

// Holds what the port made for the one stream of its session. The capture
// output runs on the sample queue; everything else on the session's main queue.
class X11Streaming : public X11StreamingBinding,
                     public CaptureStreamOutput,
                     public CaptureStreamDelegate,
                     public std::enable_shared_from_this<X11Streaming> {
public:
    X11Streaming(X11StreamingParts parts, std::shared_ptr<DispatchQueue> mainQueue)
        : parts_(std::move(parts)), mainQueue_(std::move(mainQueue)) {
        if (!parts_.pipelineQueue) parts_.pipelineQueue = DispatchQueue::make("app.tarnwick.monitor.sender.pipeline");
        if (!parts_.tileQueue) parts_.tileQueue = DispatchQueue::make("app.tarnwick.monitor.sender.tiles");
        if (!parts_.sampleQueue) parts_.sampleQueue = DispatchQueue::make("app.tarnwick.monitor.sender.capture");
    }

    void attach(const std::shared_ptr<DisplaySenderSession>& session) override { session_ = session; }

    void install(DisplaySenderSessionHost& host) {
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        auto& port = host.neighbours.streaming;
        port.createReceiverDisplay = [weak](const MonitorDisplayProfile& profile) -> std::optional<bool> {
            auto self = weak.lock();
            return self ? self->createDisplay(profile) : false;
        };
        port.virtualDisplayID = [weak] {
            auto self = weak.lock();
            return self && self->display_ ? self->display_->displayID() : uint32_t{0};
        };
        port.startPipeline = [weak](const CapturePicture& picture, const MonitorDisplayProfile& profile) {
            auto self = weak.lock();
            return self && self->startPipeline(picture, profile);
        };
        port.startCaptureStream = [weak](const CapturePicture& picture) {
            auto self = weak.lock();
            return self && self->startCapture(picture);
        };
        port.captureHealth = [weak]() -> std::optional<CaptureHealth> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            std::lock_guard lock(self->healthLock_);
            return self->health_;
        };
        port.sentFrames = [weak]() -> int64_t {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            return pipeline ? pipeline->sentFrames() : 0;
        };
        port.softRestartCapture = [weak](const std::string& label, std::function<void()> done) {
            if (auto self = weak.lock()) self->restartCapture(label);
            done();
        };
        host.neighbours.capture.hasCapture = [weak] {
            auto self = weak.lock();
            return self && self->stream_ != nullptr;
        };
        host.neighbours.capture.stopCapture = [weak] {
            if (auto self = weak.lock()) self->stopCapture();
        };
        host.neighbours.virtualDisplay.destroyDisplay = [weak] {
            if (auto self = weak.lock()) self->stop();
        };
        host.neighbours.linkUp.startStreamingAfterLinkUp = [weak](const MonitorDisplayProfile& profile) {
            auto self = weak.lock();
            if (auto session = self ? self->session_.lock() : nullptr) session->startStreaming(profile);
        };
    }

    void stop() override {
        stopCapture();
        if (display_) display_->destroyDisplay();
    }

    // ---- capture output (sample queue)
    void didOutputFrame(const CaptureFrame& frame, CaptureOutputType type) override {
        if (type != CaptureOutputType::screen) return;
        {
            std::lock_guard lock(healthLock_);
            if (!health_) {
            } else if (frame.status == CaptureFrameStatus::complete) {
                health_->state = CaptureHealth::State::active;
                health_->frameCount += 1;
                health_->lastFrameAt = uptimeSeconds();
            } else if (frame.status == CaptureFrameStatus::idle) {
                health_->idleCount += 1;
            }
        }
        if (frame.status != CaptureFrameStatus::complete || !frame.surface) return;
        if (auto pipeline = this->pipeline()) pipeline->submit(*frame.surface, frame.dirtyRects);
    }

    void didStopWithError(const std::string& error) override {
        log().error("capture: the X11 capture stopped: {}", error);
        std::lock_guard lock(healthLock_);
        if (health_) health_->state = CaptureHealth::State::stopped;
    }

private:
    std::optional<bool> createDisplay(const MonitorDisplayProfile& profile) {
        auto session = session_.lock();
        if (!session) return std::nullopt;
        if (!display_) display_ = std::make_shared<ReceiverBackedVirtualDisplaySession>(parts_.displayServices);
        ReceiverBackedVirtualDisplaySession::CreateRequest request;
        request.profile = profile;
        request.refreshRate = session->virtualDisplayRefreshHz();
        request.identity = session->freshDisplayIdentity(profile);
        return display_->createDisplay(request);
    }

    StreamConfiguration configurationFor(const CapturePicture& picture) const {
        return makeStreamConfiguration(picture, true, false, StreamConfigurationEnvironment::fromProcess(),
                                       x11CaptureCapabilities());
    }

    bool startPipeline(const CapturePicture& picture, const MonitorDisplayProfile&) {
        auto session = session_.lock();
        if (!session || !session->link.connection || !session->pairing.secureSession) return false;
        stopPipeline();
        const StreamConfiguration configuration = configurationFor(picture);
        StreamingPipelineSetup setup;
        setup.displayID = picture.displayID;
        setup.displayName = session->receiverDisplayName();
        setup.width = static_cast<int>(configuration.width);
        setup.height = static_cast<int>(configuration.height);
        setup.refreshRate = session->virtualDisplayRefreshHz();
        setup.transportKind = session->link.transportKind.get();
        setup.firstFrameDelivered = session->capture.firstFrameDelivered;
        setup.queue = parts_.pipelineQueue;
        setup.tileQueue = parts_.tileQueue;
        setup.transport = session->pairing.secureSession->transportPointer();
        setup.connection = session->link.connection;
        std::weak_ptr<DisplaySenderSession> weakSession = session;
        auto mainQueue = mainQueue_;
        setup.firstPictureSent = [weakSession, mainQueue] {
            mainQueue->async([weakSession] {
                if (auto s = weakSession.lock()) s->firstEncodedFrameReceived();
            });
        };
        setup.settings = session->host().standardDefaults;
        auto pipeline = makeStreamingPipeline(std::move(setup));
        if (!pipeline) {
            log().error("capture: the video pipeline could not start");
            return false;
        }
        std::lock_guard lock(pipelineLock_);
        pipeline_ = std::move(pipeline);
        return true;
    }

    bool startCapture(const CapturePicture& picture) {
        stopStream();
        std::shared_ptr<CaptureDisplay> target;
        try {
            for (const auto& display : parts_.captureBackend->shareableDisplays())
                if (display->displayID() == picture.displayID) target = display;
        } catch (const std::exception& e) {
            log().error("capture: the displays could not be listed: {}", e.what());
            return false;
        }
        if (!target) {
            log().error("capture: the virtual display {} is not listed for capture", picture.displayID);
            return false;
        }
        picture_ = picture;
        auto stream = parts_.captureBackend->makeDisplayStream(target, configurationFor(picture).forCaptureBackend(),
                                                               weak_from_this());
        if (!stream) return false;
        try {
            output_ = std::make_shared<ForwardingOutput>(
                std::static_pointer_cast<CaptureStreamOutput>(shared_from_this()));
            stream->addStreamOutput(output_, CaptureOutputType::screen, parts_.sampleQueue);
        } catch (const std::exception& e) {
            log().error("capture: the stream refused its output: {}", e.what());
            return false;
        }
        {
            std::lock_guard lock(healthLock_);
            health_ = CaptureHealth{};
        }
        stream_ = stream;
        std::weak_ptr<DisplaySenderSession> weakSession = session_;
        auto mainQueue = mainQueue_;
        stream->startCapture([weakSession, mainQueue](std::optional<std::string> error) {
            mainQueue->async([weakSession, error] {
                auto session = weakSession.lock();
                if (!session) return;
                if (error) {
                    log().error("capture: the X11 capture did not start: {}", *error);
                    return;
                }
                session->streamingStarted();
            });
        });
        return true;
    }

    void restartCapture(const std::string& label) {
        if (!picture_) return;
        log().info("capture: restarting the X11 capture ({})", label);
        startCapture(*picture_);
    }

    void stopStream() {
        if (auto stream = std::exchange(stream_, nullptr)) {
            if (output_) stream->removeStreamOutput(output_, CaptureOutputType::screen);
            stream->stopCapture([](std::optional<std::string>) {});
        }
        std::lock_guard lock(healthLock_);
        health_.reset();
    }

    void stopPipeline() {
        std::shared_ptr<StreamingPipeline> pipeline;
        {
            std::lock_guard lock(pipelineLock_);
            pipeline = std::exchange(pipeline_, nullptr);
        }
        if (pipeline) pipeline->stop();
    }

    void stopCapture() {
        stopStream();
        stopPipeline();
        picture_.reset();
    }

    std::shared_ptr<StreamingPipeline> pipeline() const {
        std::lock_guard lock(pipelineLock_);
        return pipeline_;
    }

    X11StreamingParts parts_;
    std::shared_ptr<DispatchQueue> mainQueue_;
    std::weak_ptr<DisplaySenderSession> session_;
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> display_;
    std::shared_ptr<CaptureStream> stream_;
    std::shared_ptr<CaptureStreamOutput> output_;
    std::optional<CapturePicture> picture_;
    mutable std::mutex pipelineLock_;
    std::shared_ptr<StreamingPipeline> pipeline_;  // guarded by pipelineLock_
    std::mutex healthLock_;
    std::optional<CaptureHealth> health_;  // guarded by healthLock_
};

}  // namespace

X11StreamingParts X11StreamingParts::system() {
    X11StreamingParts parts;
    parts.displayServices = systemVirtualDisplayServices();
    parts.captureBackend = systemCaptureBackend();
    return parts;
}

std::shared_ptr<X11StreamingBinding> installX11Streaming(DisplaySenderSessionHost& host, X11StreamingParts parts) {
    // ---- the display services' clock and settings: the session's, unless the parts bring their own
    if (!parts.displayServices.clock.now || !parts.displayServices.clock.schedule)
        parts.displayServices.clock = Clock::on(host.mainQueue);
    if (!parts.displayServices.defaults) parts.displayServices.defaults = host.standardDefaults;
    auto streaming = std::make_shared<X11Streaming>(std::move(parts), host.mainQueue);
    streaming->install(host);
    return streaming;
}

}  // namespace tarnwick
