#pragma once
// The capture backend on X11: the RandR monitors are the capturable displays,
// and a stream captures one monitor's rectangle with XShm and XDamage on its
// own thread, delivering BGRA frames with their dirty rectangles ("complete")
// or none ("idle"). The display-stream platform is the same capture loop.

#include <memory>
#include <string>

#include "display/CaptureBackend.hpp"
#include "display/DirectDisplayStreamCapture.hpp"

namespace tarnwick {

class X11CaptureBackend : public CaptureBackend {
public:
    explicit X11CaptureBackend(std::string displayName = {});

    std::vector<std::shared_ptr<CaptureDisplay>> shareableDisplays() override;
    std::shared_ptr<CaptureStream> makeDisplayStream(const std::shared_ptr<CaptureDisplay>& display,
                                                     const CaptureStreamConfiguration& configuration,
                                                     std::weak_ptr<CaptureStreamDelegate> delegate) override;

private:
    std::string displayName_;
};

// The capture services for this process: the X11 ones, or under a test harness
// the stand-ins a test copy gets (a capture backend that refuses with the
// test-host refusal, and no display-stream platform).
std::shared_ptr<CaptureBackend> systemCaptureBackend(std::string displayName = {});
std::shared_ptr<DisplayStreamPlatform> systemDisplayStreamPlatform(std::string displayName = {});

class X11DisplayStreamPlatform : public DisplayStreamPlatform {
public:
    explicit X11DisplayStreamPlatform(std::string displayName = {});
    std::shared_ptr<DisplayStreamHandle> create(DisplayID display, DisplayStreamSize size,
                                                const DisplayStreamProperties& properties,
                                                std::shared_ptr<DispatchQueue> queue, FrameHandler handler) override;

private:
    std::string displayName_;
};

}  // namespace tarnwick
