// What a watch-on-iMac episode does to the session's side work: the pause
// stops every producer and timer around the capture (the capture itself is
// stopped and drained by the streaming port), the fresh capture holds its
// side starts back and keeps captured sound from the iMac, and once the iMac
// shows the resumed picture the side work starts again.

#include <utility>

#include "pipeline/VideoPipelinePort.hpp"
#include "platform/DispatchTimer.hpp"
#include "session/CaptureWatchdog.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/FirstFrameTimeout.hpp"
#include "session/SessionServices.hpp"
#include "session/VirtualClockGuard.hpp"

namespace tarnwick {

void DisplaySenderSession::cancelRecovery() {
    capture.captureRestarts.newestTicket += 1;
    capture.captureRestarts.inProgress = false;
    cancelWork(link.linkRecoveryWorkItem);
}

void DisplaySenderSession::stopAuxiliaryProducers() {
    // The cursor timer and lane sampler, with the taps started beside them
    // (momentum pacing, brightness keys, gesture motion, trackpad home, desktop visit).
    stopCursorUpdates();
    link.timers.fps.reset();
    link.timers.firstFrame.reset();
    link.timers.captureHealth.reset();
    if (capture.firstFrameTimer) capture.firstFrameTimer->cancel();
    if (capture.captureWatchdog) capture.captureWatchdog->stopTimer();
    if (feedback.captureTuningTimer) feedback.captureTuningTimer->cancel();
    feedback.captureTuningTimer.reset();
    feedback.scBase.reset();
    if (capture.pipeline) {
        capture.pipeline->stopBandwidthAdaptation();
        capture.pipeline->setMotionObserver({});
    }
    if (capture.virtualClockGuard) capture.virtualClockGuard->cancel();
    updateInputInjectionState();
    if (services) {
        services->stopDisplayToneTimer();
        services->stopBrightnessFollowTimer();
        services->stopAudioStatistics();
        services->stopSoundRelay();  // the unified volume undone, the default output given back
    }
    sound.audioCaptureMeter->reset();
    sound.audioSentMeter->reset();
}

void DisplaySenderSession::beginWatchCapture(uint64_t generation) {
    watch.watchCaptureGeneration = generation;
    watch.watchAudioFence = true;
    watch.watchDeferredStarts = std::make_shared<DeferredStarts>();
    watch.watchDeferredStarts->deferring = true;
}

void DisplaySenderSession::restartAuxiliaries() {
    watch.watchAudioFence = false;
    if (services) {
        if (!services->followTimerInterval()) services->startBrightnessFollowTimer(SessionServices::slowFollowInterval);
        services->startDisplayToneTimer();
    }
    if (auto starts = std::exchange(watch.watchDeferredStarts, nullptr)) {
        starts->runPending();
        if (services) services->startAudioRelay();
        return;
    }
    startCaptureHealthTimer();
    if (services) services->startAudioRelay();
    startCursorUpdates();
    startTickTimer();
}

}  // namespace tarnwick
