#pragma once
// Time: the monotonic uptime, the wall clock, and the small record of closures
// that controllers take so that tests can run them on a manual clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// Seconds on the monotonic clock (stops while the machine sleeps), the clock
// that queues and timers keep time by.
double uptimeSeconds();
uint64_t uptimeNanoseconds();
// Seconds since 1970-01-01 UTC.
double wallClockSeconds();

class DispatchQueue;

// What a controller needs of time: the current uptime in seconds and a way to
// run a block after a delay (on the controller's own queue).
struct Clock {
    std::function<double()> now;
    std::function<void(double delaySeconds, std::function<void()> block)> schedule;

    // Uptime, with blocks scheduled on `queue`.
    static Clock on(std::shared_ptr<DispatchQueue> queue);
};

// A clock that moves only when told to. Scheduled blocks run, in time order, from
// advance(); blocks scheduled for the same instant run in the order they were
// scheduled. Not thread-safe: tests drive it from one thread.
class ManualClock {
public:
    explicit ManualClock(double start = 1000.0);

    double now() const { return now_; }
    void schedule(double delaySeconds, std::function<void()> block);
    // Moves time forward by `seconds`, running every block that falls due.
    void advance(double seconds);
    // Runs everything scheduled, advancing time to each block in turn. Stops after
    // `limit` blocks so that a block that always reschedules cannot hang a test.
    size_t runAll(size_t limit = 100000);
    size_t pendingCount() const { return pending_.size(); }

    Clock clock();

private:
    struct Pending {
        double due;
        uint64_t order;
        std::function<void()> block;
    };
    double now_;
    uint64_t nextOrder_ = 0;
    std::vector<Pending> pending_;
};

}  // namespace tarnwick
