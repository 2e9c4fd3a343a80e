// Wake and display reconfiguration on the session: the screens waking
// re-apply the receiver's light settings and restart the capture that sleep
// stopped (or any capture when the person asked for a restart on wake), the system going to sleep ends a watch-on-iMac session,
// and a reconfiguration of the session's own virtual display (or of any
// display with verbose display logging) is logged and refreshes the display
// texts. The machine's events arrive on any thread and hop to the main queue.

#include <fmt/format.h>

#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplayChangeFlags.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "platform/CategoryLogs.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "session/VirtualClockGuard.hpp"

namespace tarnwick {

void DisplaySenderSession::installSystemObservers() {
    if (wake.systemEvents) return;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    auto queue = host_.mainQueue;
    auto hop = [weak, queue](std::function<void(DisplaySenderSession&)> work) {
        return [weak, queue, work = std::move(work)] {
            queue->async([weak, work] {
                if (auto self = weak.lock()) work(*self);
            });
        };
    };
    SystemEventHandlers handlers;
    handlers.systemWillSleep = hop([](DisplaySenderSession& s) { s.systemWillSleep(); });
    handlers.screensDidSleep = hop([](DisplaySenderSession& s) { s.setMacScreensAsleep(true); });
    handlers.screensDidWake = hop([](DisplaySenderSession& s) {
        s.setMacScreensAsleep(false);
        s.handleScreensWake();
    });
    handlers.displayReconfigured = [weak, queue](uint32_t display, uint32_t flags) {
        queue->async([weak, display, flags] {
            if (auto self = weak.lock()) self->handleDisplayReconfiguration(display, flags);
        });
    };
    wake.systemEvents = host_.neighbours.systemEvents.watch(std::move(handlers));
}

void DisplaySenderSession::handleScreensWake() {
    // The iMac takes this computer's brightness again when it follows it, and
    // a known receiver its light settings (its brightness lock, or automatic
    // brightness off while it follows).
    services->refreshBrightnessMode();
    if (capture.virtualClockGuard) capture.virtualClockGuard->requestCheckSoon();
    const bool stoppedBySleep = std::exchange(capture.captureStoppedBySleep, false);
    if (stoppedBySleep) {
        requestCaptureRestart("screens woke after the capture stopped with them", 0, false);
    } else if (capture.autoRestartOnWake.get()) {
        requestCaptureRestart("system wake", 0, false);
    }
}

void DisplaySenderSession::setMacScreensAsleep(bool asleep) {
    if (capture.macScreensAsleep == asleep) return;
    capture.macScreensAsleep = asleep;
    if (asleep) stopForWatchSleep();
    // The receiver hears the change at once; the pipeline marks or re-checks its last picture.
    sendHeartbeat();
    if (!capture.pipeline) return;
    if (asleep) return capture.pipeline->noteSleep();
    capture.pipeline->resetClockRegime();
    capture.pipeline->handleWake();
}

void DisplaySenderSession::systemWillSleep() {
    if (services) services->handOff().windowLayoutWillSleep();
    stopForWatchSleep();
}

void DisplaySenderSession::refreshNaturalScrolling() {
    const auto& defaults = host_.standardDefaults;
    pointer.macNaturalScrolling =
        (defaults ? defaults->storedBool("com.apple.swipescrolldirection") : std::nullopt).value_or(true);
    updateInputInjectionState();
    if (pointer.inputControlRole.get() == InputControlRole::receiverMaster &&
        host_.neighbours.systemEvents.trackpadChoicesSynchronised()) {
        sendInputControlMode();
    }
}

void DisplaySenderSession::logDisplayReconfiguration(uint32_t display, uint32_t flags, bool ours) {
    if (!capture.verboseDisplayLogging.get() && !ours) return;
    auto& port = host_.neighbours.systemEvents;
    std::string online;
    for (uint32_t id : port.onlineDisplayIDs()) online += (online.empty() ? "" : ",") + std::to_string(id);
    appLog().info("Tarnwick: display reconfiguration displayID={} ours={} flags={} online=[{}]", display,
                  ours ? "yes" : "no", displayChangeFlagNames(flags), online);
    if (!ours) return;
    if (auto summary = port.displayStateSummary(display)) link.displayStateText.set(*summary);
    // The snapshot reads the display's sizes and colour profile afresh.
    if ((flags & static_cast<uint32_t>(DisplayChangeFlag::beginConfiguration)) == 0) updateDisplaySettingsSnapshot();
}

}  // namespace tarnwick
