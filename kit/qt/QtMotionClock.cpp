// The app's motion clock: a 60 Hz timer on the Qt event loop (the main queue)
// that runs only while some widget asks for frames.

#include <QTimer>

#include <algorithm>

#include "kit/MotionClock.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

namespace {

// Must be owned by a shared_ptr, as makeTimerMotionClock arranges: otherwise weak_from_this is
// empty and a Subscription could not drop its callback.
class TimerMotionClock : public MotionClock, public std::enable_shared_from_this<TimerMotionClock> {
public:
    TimerMotionClock() {
        timer_.setInterval(16);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
    }

    double now() const override { return static_cast<double>(uptimeNanoseconds()) / 1e6; }

    Subscription frames(std::function<bool(double)> frame) override {
        uint64_t id = nextId_++;
        callbacks_.emplace_back(id, std::move(frame));
        if (!timer_.isActive()) timer_.start();
        // The handle holds the clock weakly, so a Subscription that outlives the clock neither
        // keeps it alive nor reaches into it.
        std::weak_ptr<TimerMotionClock> weak = weak_from_this();
        return Subscription([weak, id] {
            if (auto self = weak.lock()) self->drop(id);
        });
    }

private:
    void drop(uint64_t id) {
        std::erase_if(callbacks_, [id](const auto& e) { return e.first == id; });
        if (callbacks_.empty()) timer_.stop();
    }

    void tick() {
        double t = now();
        // Callbacks may subscribe or drop others while they run, so the loop walks a copy; a frame
        // added during this tick first runs on the next one.
        auto snapshot = callbacks_;
        for (auto& [id, frame] : snapshot) {
            // A callback dropped earlier in this tick is still in the copy, so its id is looked up
            // again before the call.
            bool live = std::any_of(callbacks_.begin(), callbacks_.end(), [&](const auto& e) { return e.first == id; });
            if (live && !frame(t)) drop(id);
        }
    }

    QTimer timer_;
    uint64_t nextId_ = 0;
    std::vector<std::pair<uint64_t, std::function<bool(double)>>> callbacks_;
};

}  // namespace

std::shared_ptr<MotionClock> makeTimerMotionClock() { return std::make_shared<TimerMotionClock>(); }

}  // namespace tarnwick
