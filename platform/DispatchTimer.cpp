/*
 * Runs handlers through the queue's asyncAfter, with a shared State that pending firings look up
 * again when they come due. Firings are not taken out of the queue: cancel and each new schedule
 * raise the generation, and an outdated firing returns without effect.
 */
#include "platform/DispatchTimer.hpp"

#include <algorithm>
#include <mutex>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

// Each schedule gets a generation; a firing whose generation is no longer the
// current one does nothing, which is how cancel and reschedule take effect.
struct DispatchTimer::State {
    std::mutex mutex;
    uint64_t generation = 0;
    bool scheduled = false;
    Handler handler;
    double interval = 0;
};

namespace {
void arm(const std::shared_ptr<DispatchQueue>& queue, const std::shared_ptr<DispatchTimer::State>& state,
         uint64_t generation, double delay);
}

DispatchTimer::DispatchTimer(std::shared_ptr<DispatchQueue> queue)
    : queue_(std::move(queue)), state_(std::make_shared<State>()) {}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::scheduleOnce(double delaySeconds, Handler handler) {
    scheduleRepeating(delaySeconds, 0, std::move(handler));
}

void DispatchTimer::scheduleRepeating(double delaySeconds, double intervalSeconds, Handler handler) {
    uint64_t generation;
    {
        std::lock_guard lock(state_->mutex);
        generation = ++state_->generation;
        state_->scheduled = true;
        state_->handler = std::move(handler);
        state_->interval = std::max(0.0, intervalSeconds);
    }
    // Called after the lock is released, so the queue is never entered with the state's mutex
    // held.
    arm(queue_, state_, generation, delaySeconds);
}

void DispatchTimer::cancel() {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    state_->scheduled = false;
    state_->handler = nullptr;
}

bool DispatchTimer::isScheduled() const {
    std::lock_guard lock(state_->mutex);
    return state_->scheduled;
}

namespace {
void arm(const std::shared_ptr<DispatchQueue>& queue, const std::shared_ptr<DispatchTimer::State>& state,
         uint64_t generation, double delay) {
    // Weak pointers let the timer and the queue go away while a firing is still pending; the
    // firing then finds no state and returns.
    std::weak_ptr<DispatchTimer::State> weak = state;
    std::weak_ptr<DispatchQueue> weakQueue = queue;
    queue->asyncAfter(delay, [weak, weakQueue, generation] {
        auto s = weak.lock();
        if (!s) return;
        DispatchTimer::Handler handler;
        double interval;
        {
            std::lock_guard lock(s->mutex);
            // Scheduling twice gives generations 1 and 2, so the firing that carries 1 stops here.
            if (s->generation != generation || !s->scheduled) return;
            // The handler is copied so that it can run without the lock and may itself call cancel
            // or schedule again.
            handler = s->handler;
            interval = s->interval;
            if (interval <= 0) s->scheduled = false;
        }
        if (interval > 0) {
            // Armed before the handler runs, so the interval counts from the start of this firing,
            // not from the handler's end. Keeping the generation lets one cancel stop the whole
            // series.
            if (auto q = weakQueue.lock()) arm(q, s, generation, interval);
        }
        if (handler) handler();
    });
}
}  // namespace

}  // namespace tarnwick
