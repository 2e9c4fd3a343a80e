// The pickers between intake and the tile slot on displays of 90 Hz and more:
// the frame-phase picker holds a frame for a fraction of a refresh; the
// display-time and arrival pickers send at most one frame per window of the
// display clock, at the window's deadline. All run on the pipeline queue; one
// strict timer serves both deadline pickers.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "pipeline/CaptureClock.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"

namespace tarnwick {

std::vector<PixelRect> VideoPipeline::mergeRects(const std::vector<PixelRect>& first,
                                                const std::vector<PixelRect>& second) {
    // An empty list on either side makes the result empty instead of passing on the other list, so
    // a frame that came without rectangles is not narrowed to its neighbour's. Overlaps and
    // duplicates are kept.
    if (first.empty() || second.empty()) return {};
    std::vector<PixelRect> out = first;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

void VideoPipeline::setGenlock(double phaseNs, double periodNs) {
    // Phase and period change under one lock, so that a reader gets a matching pair.
    std::lock_guard guard(genlockLock_);
    genlockPhaseNs_ = phaseNs;
    genlockPeriodNs_ = periodNs;
}

void VideoPipeline::addGenlockSkip() {
    // Each unit counted here is used up by one deadline of the display-time or arrival picker,
    // which then lets that window pass.
    std::lock_guard guard(genlockLock_);
    genlockSkips_ += 1;
}

void VideoPipeline::offerTileFrame(TileFrame frame, std::vector<PixelRect> dirty) {
    if (!running_ || !route_) return;
    if (vdPeriodNs_ > 0) {
        const auto capture = services_.captureTuning();
        double phase = 0;
        double period = 0;
        {
            std::lock_guard guard(genlockLock_);
            phase = genlockPhaseNs_;
            period = genlockPeriodNs_;
        }
        std::weak_ptr<VideoPipeline> weak = weak_from_this();
        // The frame moves into a shared holder that the queued block can keep. If no picker takes
        // it, it is moved back out below and goes straight to the slot.
        auto picked = std::make_shared<PickedFrame>(PickedFrame{std::move(frame), std::move(dirty)});
        // The deadline pickers come first; the frame-phase picker gets the frame only when they
        // are off or no genlock period is set, and only with a display time.
        if (capture.deadlinePicker && period > 0) {
            const bool byArrival = capture.deadlinePickerByArrival;
            services_.queue->async([weak, picked, phase, period, byArrival] {
                auto self = weak.lock();
                if (!self) return;
                if (byArrival) self->offerByArrival(std::move(*picked), phase, period);
                else self->offerByDisplayTime(std::move(*picked), phase, period);
            });
            return;
        }
        if (capture.framePhase >= 0 && capture.framePhase <= 2 && picked->frame.hostTime) {
            const int framePhase = capture.framePhase;
            services_.queue->async([weak, picked, framePhase] {
                if (auto self = weak.lock()) self->framePhasePick(std::move(*picked), framePhase);
            });
            return;
        }
        frame = std::move(picked->frame);
        dirty = std::move(picked->rects);
    }
    putInTileSlot(std::move(frame), std::move(dirty), false);
}

// ---- frame-phase picker ----

void VideoPipeline::framePhasePick(PickedFrame picked, int framePhase) {
    assert(services_.queue->isCurrent());
    const double t = double(*picked.frame.hostTime) * CaptureClock::nanosecondsPerTick;
    const double p = vdPeriodNs_;
    bool hold = false;
    if (framePhase == 2) {
        // Mode 2 measures from the last kept frame. At 120 Hz (8.33 ms) with a frame kept at 100
        // ms, one at 108.33 is held, being under 12.5 ms later, and one at 116.67 passes. A time
        // before the last kept one is not held.
        hold = pickerLastKeptNs_ > 0 && t >= pickerLastKeptNs_ && t - pickerLastKeptNs_ < 1.5 * p;
    } else {
        // Modes 0 and 1 keep every frame whose slot number has the parity of the mode and hold the
        // others.
        hold = pickerSlots_.advance(t, p) % 2 != framePhase;
    }
    if (hold) {
        // The older held picture is dropped, but its changes were never sent, so its rectangles
        // have to travel with the newer picture.
        if (pickerHeld_) picked.rects = mergeRects(pickerHeld_->rects, picked.rects);
        const auto arrival = picked.frame.arrival;
        pickerHeld_ = std::move(picked);
        // Raising the generation makes the flush queued for an earlier held frame do nothing when
        // it runs.
        const uint64_t generation = ++pickerFlushGeneration_;
        std::weak_ptr<VideoPipeline> weak = weak_from_this();
        // Sends the held frame if none passes or replaces it in time, so the last picture before a
        // standstill is not lost. At 120 Hz the wait is 12.5 ms, or 20.8 ms in mode 2.
        services_.queue->asyncAfter((framePhase == 2 ? 2.5 : 1.5) * p / 1e9, [weak, generation, arrival] {
            if (auto self = weak.lock()) self->flushPickerHeld(generation, arrival);
        });
        return;
    }
    pickerLastKeptNs_ = t;
    if (pickerHeld_) {
        ++pickerFlushGeneration_;  // the held frame's flush is cancelled
        picked.rects = mergeRects(pickerHeld_->rects, picked.rects);
        pickerHeld_.reset();
    }
    putInTileSlot(std::move(picked.frame), std::move(picked.rects), false);
}

void VideoPipeline::flushPickerHeld(uint64_t generation, std::optional<uint64_t> arrival) {
    // While stepping aside, the frame stays held and is not sent here.
    if (generation != pickerFlushGeneration_ || !pickerHeld_ || services_.stepAsideHeld()) return;
    PickedFrame picked = std::move(*pickerHeld_);
    pickerHeld_.reset();
    // A flushed frame counts as kept, so mode 2 measures the next frame from it.
    if (picked.frame.hostTime) pickerLastKeptNs_ = double(*picked.frame.hostTime) * CaptureClock::nanosecondsPerTick;
    picked.frame.arrival = arrival;
    putInTileSlot(std::move(picked.frame), std::move(picked.rects), true);
}

// ---- the shared strict timer ----

void VideoPipeline::armPickerTimer(double delayNs, std::function<void(VideoPipeline&)> fired) {
    if (!dlTimer_) dlTimer_ = std::make_unique<DispatchTimer>(services_.queue);
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    // A deadline already past gives a delay of zero instead of a negative one.
    dlTimer_->scheduleOnce(std::max(delayNs, 0.0) / 1e9, [weak, fired = std::move(fired)] {
        if (auto self = weak.lock()) fired(*self);
    });
}

void VideoPipeline::clearPickers() {
    if (dlTimer_) dlTimer_->cancel();
    dlHeld_.reset();
    dtPicker_ = DisplayTimePicker{};
    dtFrames_.clear();
    dtArmedWindow_ = DisplayTimePicker::noWindow;
    // A flush already queued cannot be taken back, so the new generation turns it into a no-op.
    ++pickerFlushGeneration_;
    pickerHeld_.reset();
    pickerLastKeptNs_ = 0;
}

// ---- display-time picker ----

void VideoPipeline::offerByDisplayTime(PickedFrame picked, double phaseNs, double periodNs) {
    assert(services_.queue->isCurrent());
    // Without a display time the frame belongs to no window, so it skips the picker.
    if (!picked.frame.hostTime) {
        putInTileSlot(TileFrame{std::move(picked.frame.pixels), picked.frame.hostTime, std::nullopt},
                      std::move(picked.rects), false);
        return;
    }
    const int id = ++dtNextID_;
    const double displayNs = double(*picked.frame.hostTime) * CaptureClock::nanosecondsPerTick;
    // Stored before the offer, because the actions that come back name frames by id only. The
    // picker decides on numbers alone; pixels and rectangles wait in this map.
    dtFrames_[id] = std::move(picked);
    applyPickerActions(dtPicker_.offer(id, displayNs, phaseNs, periodNs, double(services_.hostNowNs())));
}

void VideoPipeline::applyPickerActions(const std::vector<DisplayTimePicker::Action>& actions) {
    using Kind = DisplayTimePicker::Action::Kind;
    for (const auto& action : actions) {
        switch (action.kind) {
            case Kind::send: {
                auto it = dtFrames_.find(action.id);
                // An id no longer in the map is passed over.
                if (it == dtFrames_.end()) break;
                PickedFrame picked = std::move(it->second);
                dtFrames_.erase(it);
                putInTileSlot(TileFrame{std::move(picked.frame.pixels), picked.frame.hostTime, std::nullopt},
                              std::move(picked.rects), false);
                break;
            }
            case Kind::merge: {
                // The frame `id` gives its rectangles to the frame `into` and is dropped with its
                // pixels, so the surviving picture also covers the changes of the dropped one.
                auto from = dtFrames_.find(action.id);
                if (from == dtFrames_.end()) break;
                const auto fromRects = std::move(from->second.rects);
                dtFrames_.erase(from);
                auto into = dtFrames_.find(action.into);
                if (into != dtFrames_.end()) into->second.rects = mergeRects(fromRects, into->second.rects);
                break;
            }
            case Kind::arm: {
                dtArmedWindow_ = action.window;
                const int64_t window = action.window;
                // The deadline is an absolute host time, while the timer takes a delay from now.
                armPickerTimer(action.deadlineNs - double(services_.hostNowNs()),
                               [window](VideoPipeline& self) { self.displayTimeTimerFired(window); });
                break;
            }
        }
    }
}

void VideoPipeline::displayTimeTimerFired(int64_t window) {
    // A firing for a window other than the one armed last is stale and must not decide anything.
    if (window != dtArmedWindow_ || services_.stepAsideHeld()) return;
    double phase = 0;
    double period = 0;
    bool skip = false;
    {
        // The genlock values are read afresh, since they may have changed since the timer was
        // armed. A waiting skip is used up here, under the same lock.
        std::lock_guard guard(genlockLock_);
        phase = genlockPhaseNs_;
        period = genlockPeriodNs_;
        skip = genlockSkips_ > 0;
        if (skip) genlockSkips_ -= 1;
    }
    applyPickerActions(dtPicker_.decide(window, skip, phase, period));
}

// ---- arrival picker ----

void VideoPipeline::offerByArrival(PickedFrame picked, double phaseNs, double periodNs) {
    assert(services_.queue->isCurrent());
    const double nowNs = double(services_.hostNowNs());
    // Windows are numbered from the phase. With phase 0 and a period of 10 ms, a frame at 24 ms
    // falls in window 2, whose deadline is at (2 + 1) * 10 = 30 ms, so the timer below waits 6 ms.
    const auto window = int64_t(std::floor((nowNs - phaseNs) / periodNs));
    if (dlHeld_ && dlArmedWindow_ != DisplayTimePicker::noWindow && dlArmedWindow_ < window) {
        // The held frame missed its deadline.
        bool sendHeld = false;
        {
            std::lock_guard guard(genlockLock_);
            if (genlockSkips_ < 1) sendHeld = true;
            else genlockSkips_ -= 1;
        }
        // The missed window counts as dealt with whether its frame is sent late or skipped. A
        // skipped frame stays held and is merged into the new one below.
        dlLastSendWindow_ = dlArmedWindow_;
        if (sendHeld) {
            PickedFrame held = std::move(*dlHeld_);
            dlHeld_.reset();
            putInTileSlot(std::move(held.frame), std::move(held.rects), false);
        }
    }
    if (dlHeld_) {
        // The newer picture replaces the waiting one and takes over its rectangles.
        picked.rects = mergeRects(dlHeld_->rects, picked.rects);
    } else if (dlLastSendWindow_ == DisplayTimePicker::noWindow || dlLastSendWindow_ < window - 1) {
        // After at least one whole window without a send, a frame goes out at once: with the last
        // send in window 5, one arriving in window 7 does not wait, but one in window 6 is held
        // until its deadline.
        dlLastSendWindow_ = window;
        putInTileSlot(std::move(picked.frame), std::move(picked.rects), false);
        return;
    }
    dlHeld_ = std::move(picked);
    // The timer for this window is already set, so further frames only replace the held one and
    // the latest goes out at the deadline.
    if (window == dlArmedWindow_) return;
    dlArmedWindow_ = window;
    armPickerTimer(phaseNs + double(window + 1) * periodNs - nowNs,
                   [window, periodNs](VideoPipeline& self) { self.arrivalTimerFired(window, periodNs); });
}

void VideoPipeline::arrivalTimerFired(int64_t window, double periodNs) {
    if (!dlHeld_ || services_.stepAsideHeld()) return;
    bool skip = false;
    {
        std::lock_guard guard(genlockLock_);
        skip = genlockSkips_ > 0;
        if (skip) genlockSkips_ -= 1;
    }
    if (skip) {
        dlLastSendWindow_ = window;
        // The frame waits one more period. Naming the next window as armed lets a frame that
        // arrives in it replace the held one without setting the timer again.
        dlArmedWindow_ = window + 1;
        armPickerTimer(periodNs, [window](VideoPipeline& self) { self.skippedWindowTimerFired(window + 1); });
        return;
    }
    PickedFrame held = std::move(*dlHeld_);
    dlHeld_.reset();
    dlLastSendWindow_ = window;
    putInTileSlot(std::move(held.frame), std::move(held.rects), false);
}

// Ends the extra wait after a skip. It does not look at the skip count, so the held frame is not
// put off a second time here.
void VideoPipeline::skippedWindowTimerFired(int64_t window) {
    if (!dlHeld_ || services_.stepAsideHeld()) return;
    PickedFrame held = std::move(*dlHeld_);
    dlHeld_.reset();
    dlLastSendWindow_ = window;
    putInTileSlot(std::move(held.frame), std::move(held.rects), false);
}

}  // namespace tarnwick
