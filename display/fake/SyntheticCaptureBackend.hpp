#pragma once
// A capture backend for tests: a list of displays and streams whose frames the
// test makes with emit(). Frames go to the outputs' sample queues as the real
// backends deliver them.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/CaptureBackend.hpp"
#include "display/CaptureHealth.hpp"

namespace tarnwick {

class SyntheticCaptureBackend : public CaptureBackend {
public:
    class Stream;

    std::vector<DisplayID> displays;
    // Set to make shareableDisplays fail with this case.
    std::optional<CaptureErrorCode> failure;
    // Set to make every start fail with this text.
    std::optional<std::string> startFailure;

    std::vector<std::shared_ptr<CaptureDisplay>> shareableDisplays() override;
    std::shared_ptr<CaptureStream> makeDisplayStream(const std::shared_ptr<CaptureDisplay>& display,
                                                     const CaptureStreamConfiguration& configuration,
                                                     std::weak_ptr<CaptureStreamDelegate> delegate) override;

    // The streams made so far, in order.
    std::vector<std::shared_ptr<Stream>> streams;
};

class SyntheticCaptureBackend::Stream : public CaptureStream {
public:
    Stream(SyntheticCaptureBackend& owner, DisplayID display, CaptureStreamConfiguration configuration,
           std::weak_ptr<CaptureStreamDelegate> delegate);

    void addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, CaptureOutputType type,
                         std::shared_ptr<DispatchQueue> sampleQueue) override;
    void removeStreamOutput(const std::shared_ptr<CaptureStreamOutput>& output, CaptureOutputType type) override;
    void startCapture(CaptureCompletion completion) override;
    void stopCapture(CaptureCompletion completion) override;
    void updateConfiguration(const CaptureStreamConfiguration& configuration, CaptureCompletion completion) override;

    // A frame of the stream's display: "complete" frames carry a picture of the
    // configured size filled with `fill` (BGRA), others none.
    void emit(CaptureFrameStatus status, std::vector<DisplayRect> dirtyRects = {}, uint32_t fill = 0xFF000000,
              uint64_t displayTime = 0);
    // Tells the delegate the stream stopped on its own.
    void fail(const std::string& error);

    DisplayID display() const { return display_; }
    bool isRunning() const { return running_; }
    const CaptureStreamConfiguration& configuration() const { return configuration_; }

private:
    SyntheticCaptureBackend& owner_;
    DisplayID display_;
    CaptureStreamConfiguration configuration_;
    std::weak_ptr<CaptureStreamDelegate> delegate_;
    std::mutex mutex_;
    std::map<CaptureOutputType, std::pair<std::shared_ptr<CaptureStreamOutput>, std::shared_ptr<DispatchQueue>>> outputs_;
    bool running_ = false;
};

}  // namespace tarnwick
