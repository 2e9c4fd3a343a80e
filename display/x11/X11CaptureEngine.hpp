#pragma once
// The capture loop behind both capture paths on X11: on its own thread it
// reads the damage of the X screen (XDamage + XFixes regions) once per frame
// interval and, where the display's rectangle was touched, copies the
// rectangle through a shared-memory image (XShm) into one of a few frame
// buffers. A tick without damage reports an idle frame.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/CaptureBackend.hpp"
#include "display/CaptureHealth.hpp"

namespace tarnwick::x11 {

struct EngineFrame {
    CaptureFrameStatus status = CaptureFrameStatus::idle;
    uint64_t displayTime = 0;  // uptime nanoseconds
    std::shared_ptr<const CaptureSurface> surface;
    std::vector<DisplayRect> dirtyRects;  // in the delivered picture's pixels
};

class CaptureEngine {
public:
    struct Options {
        std::string displayName;
        DisplayID display = 0;
        double minimumFrameInterval = 1.0 / 60.0;
        int queueDepth = 3;
        // The size of the delivered pictures; 0 keeps the display's own. A
        // picture of half the size averages 2 × 2 pixels, any other size samples
        // the nearest pixel.
        uint32_t outputWidth = 0;
        uint32_t outputHeight = 0;
        // Draws the pointer into the pictures; a pointer that moves or changes
        // shape counts as damage where it was and where it is.
        bool showCursor = false;
    };
    using Sink = std::function<void(EngineFrame)>;

    CaptureEngine(Options options, Sink sink);
    ~CaptureEngine();

    // Connects and starts the thread; the error text when it cannot.
    std::optional<std::string> start();
    // Ends the thread; the sink's last frame is `stopped`. Waits for the thread.
    void stop();
    void update(double minimumFrameInterval, int queueDepth);

    // Copies a BGRX picture into `target` at its size, alpha made opaque.
    static void convert(const uint8_t* source, uint32_t width, uint32_t height, CaptureSurface& target);
    bool isRunning() const { return running_.load(); }

    struct Resources;

private:
    void run();
    std::shared_ptr<CaptureSurface> freeBuffer(uint32_t width, uint32_t height);

    Options options_;
    Sink sink_;
    std::unique_ptr<Resources> resources_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<CaptureSurface>> pool_;
};

}  // namespace tarnwick::x11
