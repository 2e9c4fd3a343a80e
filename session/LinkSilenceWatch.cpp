/*
 * Polls once per interval for signs of life: the reader raises a shared flag, check() turns it
 * into a time, and once a heartbeat has armed the watch, too long a silence stops it and reports.
 * Each start or stop changes the generation, which ends the older chain of checks.
 */
#include "session/LinkSilenceWatch.hpp"

#include <utility>

namespace tarnwick {

namespace {
// A check this much later than its interval found the owner's queue held up.
constexpr double kLateBy = 1.0;
}  // namespace

LinkSilenceWatch::LinkSilenceWatch(Clock clock, std::function<void()> silent)
    : clock_(std::move(clock)), silent_(std::move(silent)), self_(std::make_shared<LinkSilenceWatch*>(this)) {}

// Pending checks reach the watch through this cell, so one that still runs finds null or an
// expired pointer.
LinkSilenceWatch::~LinkSilenceWatch() { *self_ = nullptr; }

void LinkSilenceWatch::start() {
    stop();
    running_ = true;
    heard_->store(false);
    lastHeard_ = lastCheck_ = clock_.now();
    scheduleCheck(generation_);
}

void LinkSilenceWatch::stop() {
    running_ = false;
    armed_ = false;
    ++generation_;
}

void LinkSilenceWatch::heartbeatArrived() {
    if (!running_ || armed_) return;
    armed_ = true;
    lastHeard_ = clock_.now();
}

std::function<void()> LinkSilenceWatch::hearing() const {
    return [heard = heard_] { heard->store(true, std::memory_order_relaxed); };
}

void LinkSilenceWatch::scheduleCheck(uint64_t generation) {
    std::weak_ptr<LinkSilenceWatch*> weak = self_;
    clock_.schedule(checkInterval, [weak, generation] {
        auto self = weak.lock();
        if (!self || !*self || (*self)->generation_ != generation) return;
        (*self)->check();
    });
}

void LinkSilenceWatch::check() {
    const double now = clock_.now();
    // With a 1 s interval, a gap of more than 2 s since the last check is late.
    const bool late = now - lastCheck_ > checkInterval + kLateBy;
    lastCheck_ = now;
    // The exchange stands first so that the flag is cleared even on a late check.
    if (heard_->exchange(false) || late) lastHeard_ = now;
    if (armed_ && now - lastHeard_ >= bound) {
        // Stopping first leaves silent_ free to call start() for a new link; nothing of the watch
        // is touched afterwards.
        stop();
        silent_();
        return;
    }
    scheduleCheck(generation_);
}

}  // namespace tarnwick
