// The relays that follow this computer's pointer and keys on the streamed
// display, started with each capture: the desktop's scrolls for the picture's
// scroll prediction, momentum pacing and the brightness keys at once, then,
// once the picture's pipeline runs, gesture motion, the desktop visit's swipe
// tap and trackpad home. Each relay that cannot install its tap costs only
// its feature.
#include "input/DesktopVisitSnapshot.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

constexpr const char* kBrightnessKeysOnReceiverKey = "app.tarnwick.preferences.brightnessKeysOnReceiver";

}  // namespace

// The desktop's scrolls, momentum pacing and the brightness keys for the
// streamed display, each going on without the others when refused.
void DisplaySenderSession::startKeyAndScrollRelays(uint32_t displayID) {
    const auto& relays = host_.neighbours.pointerRelays;
    forward.scrollSource = relays.startScrollSource(displayID);
    if (Environment::value("TK_MOMENTUM_PACE") != "0") {
        forward.momentumPacer = relays.startMomentumPacer(displayID);
        if (!forward.momentumPacer) Log("system").info("Tarnwick: momentum scroll pacing unavailable (event tap refused)");
    }
    const auto& settings = host_.standardDefaults;
    if (settings && !settings->storedBool(kBrightnessKeysOnReceiverKey).value_or(true)) return;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    auto onStep = [weak, queue = host_.mainQueue](double step) {
        queue->async([weak, step] {
            auto self = weak.lock();
            if (self && self->services) self->services->light().applyBrightnessKeyStep(step);
        });
    };
    forward.brightnessKeys = relays.startBrightnessKeys(displayID, std::move(onStep));
    if (!forward.brightnessKeys)
        Log("system").info("Tarnwick: brightness keys for the receiver unavailable (event tap refused)");
}

// On the main queue after the capture start, for the pipeline running now:
// a pipeline that changed or went in between starts nothing.
void DisplaySenderSession::deferPipelineInputRelays() {
    const uint64_t pipeline = pipelineID();
    if (pipeline == 0) return;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    host_.mainQueue->async([weak, pipeline] {
        auto self = weak.lock();
        if (self && self->pipelineID() == pipeline && self->forward.cursorPoll) self->startPipelineInputRelays();
    });
}

void DisplaySenderSession::startPipelineInputRelays() {
    const auto& relays = host_.neighbours.pointerRelays;
    const uint32_t displayID = host_.neighbours.streaming.virtualDisplayID();
    forward.gestureMotion.reset();
    forward.gestureMotion = relays.startGestureMotion(displayID);
    forward.trackpadHome.reset();
    forward.desktopVisitTap.reset();
    updateDesktopVisit();
    auto snapshot = relays.desktopVisitSnapshot();
    if (!snapshot) snapshot = std::make_shared<DesktopVisitSnapshot>();
    if (receiver.receiverDesktopVisitVersion.value_or(0) > 0)
        forward.desktopVisitTap = relays.startDesktopVisitTap(displayID, snapshot);
    forward.trackpadHome = relays.startTrackpadHome(displayID, snapshot);
    updateInputInjectionState();
}

}  // namespace tarnwick
