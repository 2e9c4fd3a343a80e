/*
 * Turns a missed first-frame deadline into a log line and a status, and runs the one-shot wait
 * that detects the miss. The wait rests on a generation counter whose parity says whether it is
 * armed: each arming schedules a callback holding its own odd number, and a later cancel or arm
 * moves the counter on, so the old callback finds a mismatch and returns. A delivered frame blocks
 * further arming until reset() is called.
 */
#include "session/FirstFrameTimeout.hpp"

#include <fmt/format.h>

namespace tarnwick {

FirstFrameTimeoutOutcome firstFrameTimeoutOutcome(DisplayCapturePreset preset, DisplayCaptureSource source,
                                                  bool connected, int64_t sentFrames) {
    const bool large = preset == DisplayCapturePreset::retina4k60 || preset == DisplayCapturePreset::native5k ||
                       preset == DisplayCapturePreset::native5k60Experimental;
    return FirstFrameTimeoutOutcome{
        fmt::format("capture: first-frame timeout preset={} source={} connected={} sentFrames={}", toString(preset),
                    toString(source), connected, sentFrames),
        DisplaySenderStatusState::of(large ? DisplaySenderStatusState::Case::hevcNoFrames
                                           : DisplaySenderStatusState::Case::noFirstFrame)};
}

// The constructor is private and arm() needs weak_from_this(), so a timer has to be born inside a
// shared_ptr.
std::shared_ptr<FirstFrameTimer> FirstFrameTimer::make(Clock clock, std::function<void()> timedOut) {
    return std::shared_ptr<FirstFrameTimer>(new FirstFrameTimer(std::move(clock), std::move(timedOut)));
}

FirstFrameTimer::FirstFrameTimer(Clock clock, std::function<void()> timedOut)
    : clock_(std::move(clock)), timedOut_(std::move(timedOut)) {}

void FirstFrameTimer::arm() {
    if (delivered_) return;
    cancel();
    // cancel() has just left the counter even, so this makes it odd: re-arming at 1 goes to 2,
    // then to 3, and the callback holding 1 does nothing.
    const uint64_t generation = ++generation_;
    std::weak_ptr<FirstFrameTimer> weak = weak_from_this();
    clock_.schedule(kTimeout, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        ++self->generation_;  // fired: no longer armed
        if (!self->delivered_) self->timedOut_();
    });
}

void FirstFrameTimer::frameDelivered() {
    delivered_ = true;
    cancel();
}

void FirstFrameTimer::cancel() {
    // Adding one while unarmed would make the counter odd and so report a wait that was never
    // scheduled.
    if (armed()) ++generation_;
}

void FirstFrameTimer::reset() {
    delivered_ = false;
    cancel();
}

}  // namespace tarnwick
