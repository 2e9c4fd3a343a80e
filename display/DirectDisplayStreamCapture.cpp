/*
 * Runs one display stream at a time and passes the surfaces of its complete frames to the encoder
 * hook, which submits them to the pipeline by default. Size, queue depth and frame interval come
 * from the preset when the stream starts. Stopping takes two steps: the request goes to the
 * stream, and its later `stopped` report clears the state. A mutex guards the stream handle, the
 * self-reference held during a stop and the destruction flag.
 */
#include "display/DirectDisplayStreamCapture.hpp"

#include "platform/Clock.hpp"
#include "protocol/EnvironmentReaders.hpp"

namespace tarnwick {

DisplayStreamSize displayStreamSize(DisplayCapturePreset preset) {
    switch (preset) {
        case DisplayCapturePreset::standard1440p:
        case DisplayCapturePreset::smooth1440p60: return {2560, 1440};
        case DisplayCapturePreset::smooth1800p60: return {3200, 1800};
        case DisplayCapturePreset::crisp2160p60: return {3840, 2160};
        case DisplayCapturePreset::retina4k60: return {4096, 2304};
        case DisplayCapturePreset::native5k:
        case DisplayCapturePreset::native5k60Experimental: return {5120, 2880};
    }
    // A value with no case above gets 2560 by 1440.
    return {2560, 1440};
}

DisplayStreamProperties displayStreamProperties(DisplayCapturePreset preset, bool showCursor) {
    DisplayStreamProperties p;
    p.showCursor = showCursor;
    // An integer in "QD" wins for every preset; without one, standard1440p gets 3 and the others
    // 5.
    p.queueDepth = environmentInteger("QD").value_or(preset == DisplayCapturePreset::standard1440p ? 3 : 5);
    // Seconds between frames: native5k gets 1/48, while native5k60Experimental, of the same size,
    // falls through to 1/60.
    p.minimumFrameTime = preset == DisplayCapturePreset::standard1440p ? 1.0 / 30.0
                         : preset == DisplayCapturePreset::native5k   ? 1.0 / 48.0
                                                                      : 1.0 / 60.0;
    return p;
}

std::shared_ptr<DirectDisplayStreamCapture> DirectDisplayStreamCapture::make(
    std::shared_ptr<DisplayStreamPlatform> platform, std::weak_ptr<DirectCapturePipeline> pipeline,
    std::shared_ptr<DispatchQueue> queue, std::shared_ptr<StepAsideHold> stepAsideHold) {
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<DirectDisplayStreamCapture>(new DirectDisplayStreamCapture(
        std::move(platform), std::move(pipeline), std::move(queue), std::move(stepAsideHold)));
}

DirectDisplayStreamCapture::DirectDisplayStreamCapture(std::shared_ptr<DisplayStreamPlatform> platform,
                                                       std::weak_ptr<DirectCapturePipeline> pipeline,
                                                       std::shared_ptr<DispatchQueue> queue,
                                                       std::shared_ptr<StepAsideHold> stepAsideHold)
    : platform_(std::move(platform)),
      pipeline_(std::move(pipeline)),
      queue_(std::move(queue)),
      stepAsideHold_(std::move(stepAsideHold)) {
    std::weak_ptr<DirectCapturePipeline> weakPipeline = pipeline_;
    // Captures the weak pipeline rather than `this`, so the hook keeps neither object alive; once
    // the pipeline is gone, surfaces are dropped.
    encodeSurface = [weakPipeline](std::shared_ptr<const CaptureSurface> surface, uint64_t displayTime) {
        if (auto pipeline = weakPipeline.lock()) pipeline->submitSurface(std::move(surface), displayTime);
    };
}

DirectDisplayStreamCapture::~DirectDisplayStreamCapture() {
    {
        std::lock_guard guard(mutex_);
        // Set before stop(), because shared_from_this() throws once the last shared reference is
        // gone.
        isDeallocating_ = true;
    }
    stop();
}

bool DirectDisplayStreamCapture::isRunning() const {
    std::lock_guard guard(mutex_);
    // Stays true after stop() until the stream reports `stopped`, so start() returns false in
    // between.
    return stream_ != nullptr;
}

bool DirectDisplayStreamCapture::start(DisplayID display, DisplayCapturePreset preset, bool showCursor) {
    if (isRunning()) return false;
    if (!platform_) return false;
    std::weak_ptr<DirectDisplayStreamCapture> weak = weak_from_this();
    auto stream = platform_->create(
        display, displayStreamSize(preset), displayStreamProperties(preset, showCursor), queue_,
        [weak](DisplayStreamFrameStatus status, uint64_t displayTime, std::shared_ptr<const CaptureSurface> surface) {
            if (auto self = weak.lock()) self->handleFrame(status, displayTime, std::move(surface));
        });
    if (!stream) return false;
    // A refusal leaves `stream_` null, so start() can be tried again.
    if (!stream->start()) return false;
    std::lock_guard guard(mutex_);
    stream_ = std::move(stream);
    return true;
}

void DirectDisplayStreamCapture::stop() {
    // Runs on every call, even with no stream, and again from the destructor.
    if (onStop) onStop();
    std::shared_ptr<DisplayStreamHandle> stream;
    {
        std::lock_guard guard(mutex_);
        // Copied, not moved: handleFrame clears the member on `stopped`.
        stream = stream_;
        if (!stream) return;
        // Stay alive until the stream says it stopped.
        if (!isDeallocating_) pendingStopRetain_ = shared_from_this();
    }
    // Called with the mutex released, since a `stopped` report delivered within this call would
    // lock it again in handleFrame.
    stream->stop();
}

void DirectDisplayStreamCapture::handleFrame(DisplayStreamFrameStatus status, uint64_t displayTime,
                                             std::shared_ptr<const CaptureSurface> surface) {
    auto pipeline = pipeline_.lock();
    bool intraRefresh = false;
    if (pipeline) {
        double now = uptimeSeconds();
        pipeline->withCaptureHealth([&](CaptureHealth& health) {
            health.note(CaptureHealth::stateFor(status), now);
            intraRefresh = health.takeIntraRefreshRequest();
        });
        // Made after withCaptureHealth returns, so the request runs outside the pipeline's lock.
        if (intraRefresh) pipeline->requestIntraRefresh();
    }
    switch (status) {
        case DisplayStreamFrameStatus::stopped: {
            // Both locals outlive the guard's block, so whatever they release is destroyed with
            // the mutex unlocked; the destructor locks it too.
            std::shared_ptr<DisplayStreamHandle> stream;
            std::shared_ptr<DirectDisplayStreamCapture> retain;
            {
                std::lock_guard guard(mutex_);
                stream = std::move(stream_);
                retain = std::move(pendingStopRetain_);
            }
            // `retain` may hold the last reference: it goes when this scope ends.
            return;
        }
        case DisplayStreamFrameStatus::frameComplete:
            if (!surface) return;
            if (stepAsideHold_ && stepAsideHold_->isSet()) {
                // A held frame still counts as arrived, though its surface never reaches the
                // encoder.
                if (pipeline) pipeline->markFrameArrived();
                return;
            }
            if (encodeSurface) encodeSurface(std::move(surface), displayTime);
            return;
        case DisplayStreamFrameStatus::frameIdle:
        case DisplayStreamFrameStatus::frameBlank: return;
    }
}

}  // namespace tarnwick
