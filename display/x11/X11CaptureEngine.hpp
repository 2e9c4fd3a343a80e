#pragma once
// The capture loop behind both capture paths on X11: on its own thread it
// reads the damage of the X screen (XDamage + XFixes regions) once per frame
// interval (at once when damage comes to a still screen) and, where the
// display's rectangle was touched, fetches only the touched rectangles
// through a shared-memory image (XShm) into a few pooled pictures that carry
// everything else over (X11CaptureFramePool). A tick without damage reports
// an idle frame; after half a second without a change the loop rests, ticking
// only as often as it reads the display's rectangle (four times a second)
// until damage comes. The loop ends when asked, when the display leaves the X
// screen, or when the connection to the server breaks, and says which.

#include <atomic>
#include <chrono>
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

class Server;

enum class CaptureStopReason { requested, displayLeft, connectionBroken };

const char* toString(CaptureStopReason reason);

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
        // 'BGRA', or 'l10r' for pictures of 10-bit words widened from the
        // desktop's 8-bit samples.
        uint32_t pixelFormat = 0x42475241;
        // The display whole at its own shape, centred between black bars
        // where it and the picture differ; otherwise stretched to the picture.
        bool keepsAspect = false;
    };
    // Called on the capture thread: every frame, then once the reason it ended.
    struct Sink {
        std::function<void(CaptureFrame)> frame;
        std::function<void(CaptureStopReason)> stopped;
    };

    CaptureEngine(Options options, Sink sink);
    ~CaptureEngine();

    // Connects and starts the thread; the error text when it cannot.
    std::optional<std::string> start();
    // Ends the thread; the sink hears `requested` unless the loop ended before.
    // Waits for the thread.
    void stop();
    void update(double minimumFrameInterval, int queueDepth);

    // Copies a whole BGRX picture into `target` at its size, alpha made opaque.
    static void convert(const uint8_t* source, uint32_t width, uint32_t height, CaptureSurface& target);
    bool isRunning() const { return running_.load(); }

    struct Resources;
    struct LoopState;

private:
    void run();
    bool waitForTick(LoopState& state);
    std::optional<CaptureStopReason> checkServer(LoopState& state);
    void collectDamage(LoopState& state);
    void trackCursor(LoopState& state);
    void deliver(LoopState& state);
    void watchPointer(Server& server);
    // An event (its type, and the extension of a generic one) that starts a tick.
    bool isChange(uint8_t type, uint8_t genericExtension) const;

    Options options_;
    Sink sink_;
    std::unique_ptr<Resources> resources_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::mutex mutex_;
    int wakeFd_ = -1;                // written by stop(): the loop's poll wakes
    uint8_t damageEventBase_ = 0;    // the DAMAGE extension's first event code
    uint8_t cursorNotifyEvent_ = 0;  // XFixes' cursor notification, when the pointer is drawn in
    uint8_t inputOpcode_ = 0;        // XInput 2's opcode, when its raw motion is watched
};

}  // namespace tarnwick::x11
