/*
 * Wraps the host's start and stop capture hooks so that an HDR controller runs for each display
 * while it is captured. Both wrappers share one HDRControllers map, which their closures keep
 * alive. The hooks must already be set when wireHDRModeSetting runs, because it captures the
 * current ones and calls through to them.
 */
#include "app/HDRWiring.hpp"

#include <map>
#include <memory>

#include "display/HDRAutoController.hpp"
#include "platform/DispatchQueue.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

// The controllers of the displays being captured, by display ID. Main queue only.
struct HDRControllers {
    std::shared_ptr<DispatchQueue> mainQueue;
    std::shared_ptr<UserDefaults> defaults;
    std::map<DisplayID, std::shared_ptr<HDRAutoController>> byDisplay;

    void started(DisplayID display) {
        // Display 0 means none, so it gets no controller. A capture started again on a known
        // display keeps its running controller.
        if (display == 0 || byDisplay.contains(display)) return;
        HDRAutoController::Services services;
        services.mainQueue = mainQueue;
        services.now = [queue = mainQueue] { return queue->now(); };
        services.defaults = defaults;
        services.hdrSwitch = DisplayHDRSwitch::unavailable();
        auto controller = std::make_shared<HDRAutoController>(display, std::move(services));
        controller->restartTask();
        byDisplay.emplace(display, std::move(controller));
    }
    // A capture that stops after its display went away stops every controller.
    void stopped(DisplayID display) {
        for (auto it = byDisplay.begin(); it != byDisplay.end();) {
            // With 7 and 9 in the map, stopped(7) removes only 7, while stopped(0) removes both.
            if (display != 0 && it->first != display) {
                ++it;
                continue;
            }
            it->second->stop();
            // erase returns the next entry, since the erased iterator can no longer be advanced.
            it = byDisplay.erase(it);
        }
    }
};

}  // namespace

void wireHDRModeSetting(DisplaySenderSessionHost& host) {
    auto controllers = std::make_shared<HDRControllers>();
    controllers->mainQueue = host.mainQueue;
    controllers->defaults = host.standardDefaults ? host.standardDefaults : host.defaults;
    auto& streaming = host.neighbours.streaming;
    auto& capture = host.neighbours.capture;
    streaming.startCaptureStream = [controllers, start = streaming.startCaptureStream,
                                    display = streaming.virtualDisplayID](const CapturePicture& picture) {
        const bool started = start(picture);
        // A failed start leaves no controller behind.
        if (started) controllers->started(display());
        return started;
    };
    capture.stopCapture = [controllers, stop = capture.stopCapture, display = streaming.virtualDisplayID] {
        // The display is looked up and its controller stopped before the wrapped hook runs, while
        // the ID can still be read.
        controllers->stopped(display());
        stop();
    };
}

}  // namespace tarnwick
