// The tile slot and its drain: one frame waits between capture and encode, a
// newer frame replaces it and the dirty rectangles of both are merged; the drain
// takes it on the tile queue when the pending limit, the encoder pacing and the
// wire credit allow.
#include <algorithm>
#include <cassert>

#include "pipeline/CaptureClock.hpp"
#include "pipeline/FrameTrace.hpp"
#include "pipeline/PipelineTraceLines.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

void VideoPipeline::putInTileSlot(TileFrame frame, std::vector<PixelRect> dirty, bool flushed) {
    if (!running_ || !route_ || services_.stepAsideHeld()) return;
    if (frame.hostTime) observeDisplayTime(*frame.hostTime, double(*frame.hostTime) * CaptureClock::millisecondsPerTick);
    if (services_.trace) {
        services_.trace->poll(services_.uptime());
        services_.trace->write([&] {
            const double frameMs =
                double(CaptureClock::wallClockNs(frame.hostTime, services_.hostNowNs(), services_.wallNowNs())) / 1e6;
            return PipelineTraceLines::capture(frameMs, wallMs(), flushed);
        });
    }
    latchFirstPicture();
    bool wasScheduled = false;
    {
        std::lock_guard guard(slotLock_);
        tileSlotCapturedTotal_ += 1;
        if (tileSlot_) {
            tileSlotReplaced_ += 1;
            tileSlotReplacedTotal_ += 1;
            if (services_.trace) {
                const auto replacedHost = tileSlot_->hostTime;
                services_.trace->write([&] {
                    const double frameMs =
                        double(CaptureClock::wallClockNs(replacedHost, services_.hostNowNs(), services_.wallNowNs())) / 1e6;
                    return PipelineTraceLines::replaced(frameMs, wallMs());
                });
            }
        }
        tileSlot_ = std::move(frame);
        tileSlotDirtyRegions_.add(dirty);
        wasScheduled = tileDrainScheduled_;
        tileDrainScheduled_ = true;
    }
    if (!wasScheduled) queueDrain(0);
}

void VideoPipeline::queueDrain(double delaySeconds) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    auto block = [weak] {
        if (auto self = weak.lock()) self->drainTileSlot();
    };
    if (delaySeconds > 0) services_.tileQueue->asyncAfter(delaySeconds, std::move(block));
    else services_.tileQueue->async(std::move(block));
}

// Called with slotLock_ held and a frame waiting: true when the drain armed a
// timed retry instead of taking the frame.
bool VideoPipeline::drainMustWait() {
    const double now = services_.uptime();
    uint64_t wait = 0;
    if (encoderPacingUntil_ > 0) {
        if (encoderPacingUntil_ > now) wait = uint64_t((encoderPacingUntil_ - now) * 1e9);
    } else {
        const int target = route_->lastBigChange() ? encoderPacing_.burstTargetDepth : encoderPacing_.targetDepth;
        if (tilePending_ > target) {
            const uint64_t hold =
                std::min(uint64_t(tilePending_ - target) * encoderPacing_.stepNs, encoderPacing_.maxHoldNs);
            if (hold > 0) {
                encoderPacingUntil_ = now + double(hold) / 1e9;
                wait = hold;
            }
        }
    }
    if (wait > 0) {
        tileDrainScheduled_ = true;
        tileStats_.paced += 1;
        queueDrain(double(wait) / 1e9);
        return true;
    }
    const uint64_t creditWait = wireCredit_.delayNanoseconds(services_.hostNowNs(), wirePaceRate());
    if (creditWait > 0) {
        tileDrainScheduled_ = true;
        tileStats_.wireWaits += 1;
        queueDrain(double(creditWait) / 1e9);
        return true;
    }
    return false;
}

void VideoPipeline::drainTileSlot() {
    assert(services_.tileQueue->isCurrent());
    TileFrame frame;
    std::vector<PixelRect> regions;
    int replaced = 0;
    {
        std::lock_guard guard(slotLock_);
        tileDrainScheduled_ = false;
        if (tilePending_ >= tilePendingLimit_ || !tileSlot_ || !route_) return;
        if (drainMustWait()) return;
        encoderPacingUntil_ = 0;
        frame = std::move(*tileSlot_);
        tileSlot_.reset();
        if (!tileSlotDirtyRegions_.isFullScan) regions = tileSlotDirtyRegions_.rectangles;
        tileSlotDirtyRegions_.rectangles.clear();
        tileSlotDirtyRegions_.isFullScan = false;
        replaced = tileSlotReplaced_;
        tileSlotReplaced_ = 0;
    }
    tileStats_.skipped += replaced;
    if (!running_) return;
    sendTileFrame(frame, regions, true);
    lastTileFrame_ = std::move(frame);
    lastFramePreSleep_ = false;
    armRefineTimer(50);
}

void VideoPipeline::sendPendingRefresh() {
    assert(services_.tileQueue->isCurrent());
    bool slotEmpty = false;
    {
        std::lock_guard guard(slotLock_);
        slotEmpty = !tileSlot_;
    }
    if (!tileRefreshPending_ || !running_ || !slotEmpty || tilePending_ >= tilePendingLimit_ || !route_ ||
        !lastTileFrame_ || services_.stepAsideHeld())
        return;
    // A picture taken before a sleep is never shown again while the screen is
    // locked: the refresh stays owed until a new frame or an unlock.
    if (lastFramePreSleep_ && services_.isScreenLocked && services_.isScreenLocked()) return;
    const TileFrame frame{lastTileFrame_->pixels, std::nullopt, std::nullopt};
    sendTileFrame(frame, {}, false);
}

}  // namespace tarnwick
