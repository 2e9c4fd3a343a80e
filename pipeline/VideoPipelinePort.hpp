#pragma once
// What a sender session needs of the video pipeline it owns from a capture
// start until the capture stops. Main queue only; stop() returns once the
// pipeline has released its encoder, and nothing the pipeline queued runs
// against the session afterwards.

#include <cstdint>
#include <functional>

namespace tarnwick {

class VideoPipelinePort {
public:
    virtual ~VideoPipelinePort() = default;

    // Ends the pipeline; waits for the encoder release on the pipeline's queue.
    virtual void stop() = 0;
    // The observer told of motion in the picture; an empty function clears it.
    virtual void setMotionObserver(std::function<void()> observer) = 0;
    // The bandwidth adaptation stops for the rest of this pipeline's life.
    virtual void stopBandwidthAdaptation() {}
    // Forgets the clock tracking after the virtual display changed its mode.
    virtual void resetClockRegime() = 0;
    // The receiver asked for a whole new picture, with its reason (a refused
    // batch after near-copy patches turns patches off), then a full refresh.
    enum class RefreshReason { unspecified, batchRefused, second };
    virtual void refreshForReceiver(RefreshReason reason) { (void)reason; }
    // The screens went to sleep: the last picture now predates the sleep.
    virtual void noteSleep() {}
    // The screens woke: the clock tracking starts afresh and the last picture
    // is sent again later when nothing newer went out (and the screen is unlocked).
    virtual void handleWake() {}
    // A system gesture (a desktop switch, the window overview) began on the
    // streamed display at `uptimeNs`. Any thread.
    virtual void noteGesture(uint64_t uptimeNs) { (void)uptimeNs; }
};

}  // namespace tarnwick
