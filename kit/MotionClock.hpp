#pragma once
// The one clock every kit motion is sampled from. Widgets ask for frames while
// something moves and read now() when they paint. The app's clock ticks on a
// timer of the main queue (Qt's event loop); tests use ManualMotionClock and
// move time themselves. Frames are delivered on the main queue only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/Published.hpp"

namespace tarnwick {

// Two points on one running clock in milliseconds: a motion that began at
// `start` has run for now − start.
struct TWMotionClock {
    double now = 0;
    double start = 0;
    double elapsed() const { return now - start; }
    bool operator==(const TWMotionClock&) const = default;
};

class MotionClock {
public:
    virtual ~MotionClock() = default;
    // Milliseconds on a monotonic clock.
    virtual double now() const = 0;
    // Calls `frame` on every tick until it returns false or the token goes.
    [[nodiscard]] virtual Subscription frames(std::function<bool(double nowMs)> frame) = 0;
};

// A clock that moves only when told.
class ManualMotionClock : public MotionClock {
public:
    explicit ManualMotionClock(double startMs = 0);
    double now() const override { return now_; }
    Subscription frames(std::function<bool(double nowMs)> frame) override;

    // Moves time forward by `ms` in ticks of at most `stepMs`, delivering a
    // frame at every tick.
    void advance(double ms, double stepMs = 1000.0 / 60);
    size_t activeFrames() const;

private:
    void tick();

    double now_;
    uint64_t nextId_ = 0;
    std::shared_ptr<std::vector<std::pair<uint64_t, std::function<bool(double)>>>> callbacks_;
};

// The main-queue clock of the app: a 60 Hz timer that runs while frames are asked for.
std::shared_ptr<MotionClock> makeTimerMotionClock();

}  // namespace tarnwick
