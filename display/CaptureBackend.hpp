#pragma once
// The capture ports: the displays that can be captured, a backend that makes
// capture streams of them, one running stream, and the display-stream path
// beside it. The X11 backend captures with XShm and XDamage; tests use the
// synthetic frame source in display/fake.

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/SharedChoices.hpp"
#include "display/CaptureHealth.hpp"
#include "display/DisplayGeometry.hpp"
#include "platform/Error.hpp"

namespace tarnwick {

class DispatchQueue;

enum class CaptureErrorCode { testHostRefusal, unavailable, refused, notRunning };

class CaptureError : public CodedError<CaptureErrorCode> {
public:
    using CodedError::CodedError;
};

// A captured picture: 32-bit BGRA, alpha 255, rows `bytesPerRow` apart.
struct CaptureSurface {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerRow = 0;
    // 'BGRA'; or 'l10r' when the stream asked for 10-bit words (blue in bits
    // 0-9, green 10-19, red 20-29, alpha 30-31).
    uint32_t pixelFormat = 0x42475241;
    std::vector<uint8_t> pixels;

    const uint8_t* row(uint32_t y) const {
        assert(y < height && static_cast<size_t>(y + 1) * bytesPerRow <= pixels.size());
        return pixels.data() + static_cast<size_t>(y) * bytesPerRow;
    }
};

enum class CaptureOutputType { screen, audio };

// One delivered frame: its status, when the display showed it, the rectangles
// that changed since the stream's previous picture (in the picture's pixels)
// and the picture itself (absent for idle and blank frames).
struct CaptureFrame {
    CaptureFrameStatus status = CaptureFrameStatus::idle;
    std::optional<uint64_t> displayTime;  // uptime nanoseconds
    std::vector<DisplayRect> dirtyRects;
    std::shared_ptr<const CaptureSurface> surface;
};

struct CaptureStreamConfiguration {
    uint32_t width = 0;   // 0: the display's own size
    uint32_t height = 0;
    double minimumFrameInterval = 1.0 / 60.0;
    int queueDepth = 3;
    uint32_t pixelFormat = 0x42475241;  // 'BGRA'
    bool showsCursor = true;
    // Where the display's shape and the picture's differ: the display whole
    // at its own shape between black bars (the mirrored screen), else
    // stretched to the picture.
    bool keepsAspect = false;
    bool operator==(const CaptureStreamConfiguration&) const = default;
};

class CaptureStreamOutput {
public:
    virtual ~CaptureStreamOutput() = default;
    virtual void didOutputFrame(const CaptureFrame& frame, CaptureOutputType type) = 0;
};

class CaptureStreamDelegate {
public:
    virtual ~CaptureStreamDelegate() = default;
    virtual void didStopWithError(const std::string& error) = 0;
};

class CaptureDisplay {
public:
    virtual ~CaptureDisplay() = default;
    virtual DisplayID displayID() const = 0;
};

using CaptureCompletion = std::function<void(std::optional<std::string> error)>;

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Throw CaptureError when the stream refuses.
    virtual void addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, CaptureOutputType type,
                                 std::shared_ptr<DispatchQueue> sampleQueue) = 0;
    virtual void removeStreamOutput(const std::shared_ptr<CaptureStreamOutput>& output, CaptureOutputType type) = 0;
    // The completion runs exactly once, with the error when the start failed.
    virtual void startCapture(CaptureCompletion completion) = 0;
    virtual void stopCapture(CaptureCompletion completion) = 0;
    virtual void updateConfiguration(const CaptureStreamConfiguration& configuration, CaptureCompletion completion) = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // Throws CaptureError (the test-host refusal under a test harness).
    virtual std::vector<std::shared_ptr<CaptureDisplay>> shareableDisplays() = 0;
    // Null when the display is not one of this backend's.
    virtual std::shared_ptr<CaptureStream> makeDisplayStream(const std::shared_ptr<CaptureDisplay>& display,
                                                             const CaptureStreamConfiguration& configuration,
                                                             std::weak_ptr<CaptureStreamDelegate> delegate) = 0;
};

// The display-stream capture path beside the capture backend.
class DirectCapture {
public:
    virtual ~DirectCapture() = default;
    virtual bool start(DisplayID display, DisplayCapturePreset preset, bool showCursor) = 0;
    virtual void stop() = 0;
};

}  // namespace tarnwick
