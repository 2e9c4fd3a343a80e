#pragma once
// The display-stream capture path: a stream of one display that hands every
// complete frame's surface straight to the pipeline, keeping the pipeline's
// capture health as it goes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "display/CaptureBackend.hpp"
#include "display/CaptureHealth.hpp"
#include "protocol/SharedChoices.hpp"
#include "platform/Locked.hpp"

namespace tarnwick {

class DispatchQueue;

struct DisplayStreamProperties {
    bool showCursor = true;
    int64_t queueDepth = 3;
    double minimumFrameTime = 1.0 / 30.0;
    uint32_t pixelFormat = 0x42475241;  // 'BGRA'
    bool operator==(const DisplayStreamProperties&) const = default;
};

struct DisplayStreamSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const DisplayStreamSize&) const = default;
};

DisplayStreamSize displayStreamSize(DisplayCapturePreset preset);
// The queue depth honours "QD" when it holds an integer.
DisplayStreamProperties displayStreamProperties(DisplayCapturePreset preset, bool showCursor);

// The port of the platform's display stream.
class DisplayStreamHandle {
public:
    virtual ~DisplayStreamHandle() = default;
    virtual bool start() = 0;
    // Asks the stream to stop; it reports `stopped` once it has.
    virtual void stop() = 0;
};

class DisplayStreamPlatform {
public:
    using FrameHandler = std::function<void(DisplayStreamFrameStatus status, uint64_t displayTime,
                                            std::shared_ptr<const CaptureSurface> surface)>;
    virtual ~DisplayStreamPlatform() = default;
    // Null when the stream cannot be made. Frames are reported on `queue`.
    virtual std::shared_ptr<DisplayStreamHandle> create(DisplayID display, DisplayStreamSize size,
                                                        const DisplayStreamProperties& properties,
                                                        std::shared_ptr<DispatchQueue> queue,
                                                        FrameHandler handler) = 0;
};

// What this path needs of the video pipeline.
class DirectCapturePipeline {
public:
    virtual ~DirectCapturePipeline() = default;
    // Runs `body` with the capture health under the pipeline's polled lock.
    virtual void withCaptureHealth(const std::function<void(CaptureHealth&)>& body) = 0;
    virtual void markFrameArrived() = 0;
    virtual void requestIntraRefresh() = 0;
    virtual void submitSurface(std::shared_ptr<const CaptureSurface> surface, uint64_t displayTime) = 0;
};

// The session's step-aside hold: while set, frames are kept from the encoder.
class StepAsideHold {
public:
    bool isSet() const { return flag_.get(); }
    void set(bool value) { flag_.set(value); }

private:
    Locked<bool> flag_;
};

class DirectDisplayStreamCapture : public DirectCapture,
                                   public std::enable_shared_from_this<DirectDisplayStreamCapture> {
public:
    // Made through make(): frames reach the object through a weak reference.
    static std::shared_ptr<DirectDisplayStreamCapture> make(std::shared_ptr<DisplayStreamPlatform> platform,
                                                            std::weak_ptr<DirectCapturePipeline> pipeline,
                                                            std::shared_ptr<DispatchQueue> queue,
                                                            std::shared_ptr<StepAsideHold> stepAsideHold = nullptr);
    ~DirectDisplayStreamCapture() override;

    bool start(DisplayID display, DisplayCapturePreset preset, bool showCursor) override;
    void stop() override;

    std::function<void()> onStop;
    std::function<void(std::shared_ptr<const CaptureSurface>, uint64_t)> encodeSurface;

    bool isRunning() const;

private:
    DirectDisplayStreamCapture(std::shared_ptr<DisplayStreamPlatform> platform,
                               std::weak_ptr<DirectCapturePipeline> pipeline, std::shared_ptr<DispatchQueue> queue,
                               std::shared_ptr<StepAsideHold> stepAsideHold);
    void handleFrame(DisplayStreamFrameStatus status, uint64_t displayTime,
                     std::shared_ptr<const CaptureSurface> surface);

    std::shared_ptr<DisplayStreamPlatform> platform_;
    std::weak_ptr<DirectCapturePipeline> pipeline_;
    std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<StepAsideHold> stepAsideHold_;
    mutable std::mutex mutex_;
    std::shared_ptr<DisplayStreamHandle> stream_;
    std::shared_ptr<DirectDisplayStreamCapture> pendingStopRetain_;
    bool isDeallocating_ = false;
};

}  // namespace tarnwick
