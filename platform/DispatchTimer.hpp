#pragma once
// A one-shot or repeating timer whose handler runs on a queue. Cancelling (or
// destroying the timer) guarantees the handler does not run afterwards when the
// cancel happens on the timer's queue; from another thread, a handler already
// running finishes.

#include <functional>
#include <memory>

namespace tarnwick {

class DispatchQueue;

class DispatchTimer {
public:
    using Handler = std::function<void()>;

    explicit DispatchTimer(std::shared_ptr<DispatchQueue> queue);
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    // Fires once after `delaySeconds`. Replaces any earlier schedule.
    void scheduleOnce(double delaySeconds, Handler handler);
    // Fires after `delaySeconds`, then every `intervalSeconds`. Replaces any earlier schedule.
    void scheduleRepeating(double delaySeconds, double intervalSeconds, Handler handler);
    void cancel();
    bool isScheduled() const;

    struct State;  // opaque; shared with pending firings

private:
    std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick
