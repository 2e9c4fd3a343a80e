// The motion clock that tests drive by hand.
#include "kit/MotionClock.hpp"

#include <algorithm>

namespace tarnwick {

ManualMotionClock::ManualMotionClock(double startMs)
    : now_(startMs), callbacks_(std::make_shared<std::vector<std::pair<uint64_t, std::function<bool(double)>>>>()) {}

// The closure holds only a weak reference to the list, so running it after the clock is gone does
// nothing. It finds its entry by id, since positions shift as others come and go.
Subscription ManualMotionClock::frames(std::function<bool(double)> frame) {
    uint64_t id = nextId_++;
    callbacks_->emplace_back(id, std::move(frame));
    std::weak_ptr<std::vector<std::pair<uint64_t, std::function<bool(double)>>>> weak = callbacks_;
    return Subscription([weak, id] {
        if (auto list = weak.lock()) std::erase_if(*list, [id](const auto& e) { return e.first == id; });
    });
}

void ManualMotionClock::tick() {
    // A frame may add or drop subscriptions: walk a copy, skip the dropped ones.
    auto snapshot = *callbacks_;
    // A frame added during this tick is not in the copy and first runs on the next one.
    for (auto& [id, frame] : snapshot) {
        bool live = std::any_of(callbacks_->begin(), callbacks_->end(), [&](const auto& e) { return e.first == id; });
        if (live && !frame(now_)) {
            std::erase_if(*callbacks_, [&](const auto& e) { return e.first == id; });
        }
    }
}

// Time moves before the frames run, and the last step is cut to land on the end: from 0,
// advance(40, 16) ticks at 16, 32 and 40.
void ManualMotionClock::advance(double ms, double stepMs) {
    double end = now_ + ms;
    while (now_ < end) {
        now_ = std::min(end, now_ + stepMs);
        tick();
    }
}

size_t ManualMotionClock::activeFrames() const { return callbacks_->size(); }

}  // namespace tarnwick
