// The tile route's second looks at a picture already sent: refine passes that
// bring lossy tiles back to exact once the screen stands still, and the re-send
// of the last picture after a wake.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "pipeline/FrameTrace.hpp"
#include "pipeline/PipelineTraceLines.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

const Log refineLog("pipeline");
constexpr double wakeResendDelaySeconds = 2.5;
constexpr int refineRetryMs = 33;

}  // namespace

// ---- sleep and wake ----

void VideoPipeline::noteSleep() {
    // The job holds only a weak pointer, so waiting in the queue does not keep the pipeline alive.
    // The flag is set on the tile queue because refineStillTiles and the wake job read it there.
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak] {
        if (auto self = weak.lock()) self->lastFramePreSleep_ = true;
    });
}

// Resets the route at once, so the next frame starts from a fresh encoder state, then waits to see
// whether a new picture makes the re-send needless. If lastFramePreSleep_ is still set after the
// delay, the last picture is sent again.
void VideoPipeline::handleWake() {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->route_) self->route_->reset();
        self->services_.tileQueue->asyncAfter(wakeResendDelaySeconds, [weak] {
            auto self = weak.lock();
            if (!self || !self->lastFramePreSleep_) return;
            if (self->services_.isScreenLocked && self->services_.isScreenLocked()) {
                refineLog.info(
                    "[tiles] wake: nothing new yet and the Mac is locked: the picture from before the sleep stays unsent");
                // The flag stays set here, so refineStillTiles also keeps the old picture back for
                // as long as the screen is locked.
                return;
            }
            refineLog.info(
                "[tiles] wake: nothing new within 2.5 s and the Mac is unlocked: re-sending the last picture");
            // Cleared before the refresh, because from here on the picture is allowed out.
            self->lastFramePreSleep_ = false;
            self->refresh();
        });
    });
}

// Installs or, with an empty function, removes the observer on the tile queue. A new observer is
// first told false, through mainWork if there is one and otherwise on the pipeline's queue, so it
// begins from a known state.
void VideoPipeline::setMotionObserver(std::function<void(bool)> observer) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak, observer = std::move(observer)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->motionObserver_ = std::move(observer);
        if (!self->motionObserver_) return;
        auto publish = [observer = self->motionObserver_] { observer(false); };
        if (self->services_.mainWork) self->services_.mainWork(std::move(publish));
        else self->services_.queue->async(std::move(publish));
    });
}

void VideoPipeline::noteGesture(uint64_t uptimeNs) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak, uptimeNs] {
        if (auto self = weak.lock()) self->lastGestureNs_ = uptimeNs;
    });
}

// ---- refine on still ----

void VideoPipeline::armRefineTimer(int delayMs) {
    // A delayed job is not cancelled but outdated: if generation 7 is waiting and this is called
    // again, the number becomes 8 and job 7 does nothing when it fires. The number rises even when
    // no new timer is set, which stops an earlier one.
    refineGeneration_ += 1;
    refineArmed_ = false;
    if (!route_ || !services_.encoderTuning().refineOnStill || route_->outstandingTiles() == 0) {
        finishRefineEpisode(0);
        return;
    }
    refineArmed_ = true;
    const uint64_t generation = refineGeneration_;
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->asyncAfter(double(delayMs) / 1000, [weak, generation] {
        auto self = weak.lock();
        if (self && self->refineGeneration_ == generation) self->refineStillTiles();
    });
}

// Runs one refine pass, or puts it off. New frames come first: a waiting frame, too many pending
// ones or unpaid wire credit each re-arm the timer instead of sending.
void VideoPipeline::refineStillTiles() {
    assert(services_.tileQueue->isCurrent());
    refineArmed_ = false;
    if (!running_ || !route_) return;
    if (services_.stepAsideHeld()) return;
    const int before = route_->outstandingTiles();
    if (before == 0) {
        finishRefineEpisode(0);
        return;
    }
    bool slotBusy = false;
    {
        // The slot has its own lock, held only for this look, so it is not held during the encode.
        std::lock_guard guard(slotLock_);
        slotBusy = tileSlot_.has_value();
    }
    if (slotBusy || tilePending_ >= tilePendingLimit_) {
        armRefineTimer(refineRetryMs);
        return;
    }
    const uint64_t wait = wireCredit_.delayNanoseconds(services_.hostNowNs(), wirePaceRate());
    if (wait > 0) {
        // Rounded up so the timer does not fire before the credit is there: a wait of 4.2 ms
        // becomes 5 ms.
        armRefineTimer(int(std::ceil(double(wait) / 1e6)));
        return;
    }
    if (!lastTileFrame_) return;
    if (lastFramePreSleep_ && services_.isScreenLocked && services_.isScreenLocked()) return;
    const double nowMs = wallMs();
    // An episode spans many passes. It is opened by the first one and keeps the start time and the
    // tile count that finishRefineEpisode reports against.
    if (!refineEpisode_) refineEpisode_ = RefineEpisode{nowMs, 0, 0, before};
    // Same pixels with an empty dirty list and no arrival time, so the pass is neither dumped as a
    // live frame nor recorded as frame latency.
    const TileFrame frame{lastTileFrame_->pixels, std::nullopt, std::nullopt};
    sendTileFrame(frame, {}, false);
    const int after = route_->outstandingTiles();
    if (refineEpisode_) {
        refineEpisode_->passes += 1;
        // Going from 40 to 25 outstanding tiles adds 15; a rise from 25 to 30 adds nothing.
        refineEpisode_->refined += std::max(before - after, 0);
    }
    if (services_.trace) services_.trace->write([&] { return PipelineTraceLines::refinePass(nowMs, before, after); });
    // Keeps the passes going. Once no tile is outstanding, armRefineTimer ends the episode instead
    // of setting another timer.
    armRefineTimer(refineRetryMs);
}

void VideoPipeline::finishRefineEpisode(int remaining) {
    if (!refineEpisode_) return;
    // Copied and cleared before logging, so a second call returns at the top and an episode is
    // reported once.
    const RefineEpisode e = *refineEpisode_;
    refineEpisode_.reset();
    const std::string left = remaining >= 1 ? " (" + std::to_string(remaining) + " left)" : "";
    refineLog.info("[tiles] refine on still: {} of {} tiles back to exact ({} refine passes, {} of them by those), "
                   "{:.0f} ms{}",
                   std::max(e.firstOutstanding - remaining, 0), e.firstOutstanding, e.passes, e.refined,
                   wallMs() - e.startMs, left);
}

}  // namespace tarnwick
