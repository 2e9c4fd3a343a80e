/*
 * Animates a window's height with a spring that can be retargeted while it runs. animate() records
 * start height, speed, target and time, then starts a repeating timer whose ticks call step(),
 * which evaluates the spring and sets the frame. A non-empty cancel_ doubles as the sign that a
 * motion is running, so it must be cleared whenever one ends.
 */
#include "kit/WindowHeightMotion.hpp"

#include <cmath>
#include <utility>

namespace tarnwick {

namespace HeightSpring {

// Closed form of a critically damped spring: at tau = 0 it gives `from`, and speed() is its
// derivative, giving `velocity` there.
double height(double from, double target, double velocity, double tau) {
    double delta = from - target;
    double k = velocity + omega * delta;
    return (delta + k * tau) * std::exp(-omega * tau) + target;
}

double speed(double from, double target, double velocity, double tau) {
    double delta = from - target;
    double k = velocity + omega * delta;
    return (k - omega * (delta + k * tau)) * std::exp(-omega * tau);
}

}  // namespace HeightSpring

// animate() relies on weak_from_this(), so the object has to be owned by a shared_ptr from the
// start.
std::shared_ptr<WindowHeightMotion> WindowHeightMotion::make(HeightMotionWindow window, HeightMotionTimer timer) {
    return std::shared_ptr<WindowHeightMotion>(new WindowHeightMotion(std::move(window), std::move(timer)));
}

WindowHeightMotion::WindowHeightMotion(HeightMotionWindow window, HeightMotionTimer timer)
    : window_(std::move(window)), timer_(std::move(timer)), start_(timer_.now()) {}

WindowHeightMotion::~WindowHeightMotion() { stopTimer(); }

void WindowHeightMotion::stopTimer() {
    // cancel_ is emptied before the call, so it already reads as stopped while the callback runs.
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

void WindowHeightMotion::setHeight(double h) {
    std::optional<WindowFrame> frame = window_.frame();
    if (!frame) return;
    WindowFrame next = *frame;
    // y grows downwards here, so keeping the top edge keeps y.
    next.height = h;
    window_.setFrame(next);
}

void WindowHeightMotion::animate(double height, bool immediately) {
    std::optional<WindowFrame> frame = window_.frame();
    if (!frame) return;
    double now = timer_.now();
    if (cancel_) {
        // Both samples need the old start, target and speed, so they are taken before any of these
        // is overwritten; the new motion then continues at the current height and speed.
        double tau = now - start_;
        double h = HeightSpring::height(from_, target_, velocity_, tau);
        double v = HeightSpring::speed(from_, target_, velocity_, tau);
        from_ = h;
        velocity_ = v;
    } else {
        from_ = frame->height;
        velocity_ = 0;
    }
    target_ = height;
    start_ = now;
    stopTimer();
    // The timer is already stopped here, so no later tick of the old motion can override the
    // height set at once.
    if (immediately) {
        setHeight(height);
        return;
    }
    // The weak pointer keeps the timer from extending the object's life; once it is gone, the tick
    // returns false.
    std::weak_ptr<WindowHeightMotion> weak = weak_from_this();
    cancel_ = timer_.repeat(HeightSpring::stepSeconds, [weak] {
        auto self = weak.lock();
        return self && self->step();
    });
}

bool WindowHeightMotion::step() {
    double tau = timer_.now() - start_;
    bool done = tau >= HeightSpring::endSeconds;
    // The last tick sets the exact target, since the spring formula only approaches it.
    setHeight(done ? target_ : HeightSpring::height(from_, target_, velocity_, tau));
    if (done) cancel_ = nullptr;  // the timer ends itself when the tick returns false
    return !done;
}

}  // namespace tarnwick
