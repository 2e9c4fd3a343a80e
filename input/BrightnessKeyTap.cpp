/*
 * Decides when the brightness keys are held from the desktop and turns their presses into steps.
 * Pointer events from the backend decide the hold, and the last pointer place is kept so that a
 * key press can be checked against it. The shared state is guarded by lock_, which is let go
 * before calls to the backend or onStep_.
 */
#include "input/BrightnessKeyTap.hpp"

namespace tarnwick {

BrightnessKeyTap::BrightnessKeyTap(BrightnessKeyTapPorts ports, std::function<void(double)> onStep)
    : ports_(std::move(ports)), onStep_(std::move(onStep)) {}

BrightnessKeyTap::~BrightnessKeyTap() { stop(); }

bool BrightnessKeyTap::start(uint32_t displayID) {
    stop();
    if (!ports_.backend) return false;
    {
        std::lock_guard guard(lock_);
        displayID_ = displayID;
        // Set before the backend starts, since it reports the pointer at once and wanted() would
        // reject that place otherwise.
        running_ = true;
    }
    // The callbacks don't keep the tap alive. The tap must be owned by a shared_ptr, or this stays
    // empty and events are dropped.
    std::weak_ptr<BrightnessKeyTap> weak = weak_from_this();
    const bool started = ports_.backend->start(
        [weak](double x, double y) {
            if (auto self = weak.lock()) self->pointerMoved(x, y);
        },
        [weak](BrightnessKey key) {
            if (auto self = weak.lock()) self->keyPressed(key);
        });
    if (started) return true;
    std::lock_guard guard(lock_);
    running_ = false;
    displayID_ = 0;
    return false;
}

void BrightnessKeyTap::stop() {
    bool wasRunning = false;
    {
        std::lock_guard guard(lock_);
        wasRunning = running_;
        running_ = false;
        displayID_ = 0;
        held_ = false;
        // Without a known place, key presses step nothing until the pointer is reported again.
        pointer_.reset();
    }
    if (wasRunning) ports_.backend->stop();
}

bool BrightnessKeyTap::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

uint32_t BrightnessKeyTap::displayID() const {
    std::lock_guard guard(lock_);
    return displayID_;
}

bool BrightnessKeyTap::holding() const {
    std::lock_guard guard(lock_);
    return held_;
}

// Calls the ports with lock_ held, so they must not call back into the tap: the mutex isn't
// recursive.
bool BrightnessKeyTap::wanted(double x, double y) const {
    return running_ && displayID_ != 0 && ports_.isEnabled() && ports_.onDisplay(displayID_, x, y);
}

// Called on the backend's one watch thread. `held_` changes only once the
// backend has taken or let go of the keys, so `holding()` never runs ahead
// of the server.
void BrightnessKeyTap::pointerMoved(double x, double y) {
    bool hold = false;
    {
        std::lock_guard guard(lock_);
        pointer_ = {x, y};
        hold = wanted(x, y);
        // The backend hears only of changes, not of every move.
        if (hold == held_) return;
    }
    ports_.backend->hold(hold);
    std::lock_guard guard(lock_);
    // stop() may have run during the call above; held_ must then stay false.
    if (running_) held_ = hold;
}

void BrightnessKeyTap::keyPressed(BrightnessKey key) {
    {
        std::lock_guard guard(lock_);
        // A key that slipped in as the hold ended, or with the setting just
        // turned off, steps nothing.
        if (!pointer_ || !wanted(pointer_->first, pointer_->second)) return;
    }
    if (onStep_) onStep_(key == BrightnessKey::up ? step : -step);
}

bool BrightnessKeyTap::stepFromReceiver(int direction) {
    {
        std::lock_guard guard(lock_);
        // Direction 0 is no step; otherwise only the sign counts, so 3 steps as far as 1.
        if (direction == 0 || !pointer_ || !wanted(pointer_->first, pointer_->second)) return false;
    }
    if (onStep_) onStep_(direction > 0 ? step : -step);
    return true;
}

}  // namespace tarnwick
