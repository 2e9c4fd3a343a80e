/*
 * Turns a rising count into a shake: the last count and the running motion sit together in Memory,
 * and the pose function samples that motion for x and opacity. Counts set before the first show
 * are only stored; showEvent then compares the latest one.
 */
#include "kit/qt/RedShake.hpp"

#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

TWRedShake::TWRedShake(QWidget* child, int count, std::shared_ptr<Memory> memory, QWidget* parent)
    : MotionHost(child, QSize(7, 0), parent),
      memory_(memory ? std::move(memory) : std::make_shared<Memory>()),
      target_(count) {
    setObjectName("kit.redShake");
    setMotion(
        [this](double t) {
            const ShakeFrame frame = redShake(memory_->shake.progress(t), MotionWindow::contextOf(this).mode());
            MotionPose pose;
            pose.x = frame.x;
            pose.opacity = frame.opacity;
            return pose;
        },
        [this](double t) { return memory_->shake.isMoving(t); });
}

void TWRedShake::setCount(int count) {
    target_ = count;
    if (shown_) apply();
}

void TWRedShake::showEvent(QShowEvent* event) {
    MotionHost::showEvent(event);
    shown_ = true;
    apply();
}

// The count is taken once the view is on its window's clock.
void TWRedShake::apply() {
    // With 2 remembered, a count of 5 plays one shake, not three; with nothing remembered it is
    // only stored.
    if (memory_->count && target_ > *memory_->count)
        memory_->shake.play(redShakeAnimation(MotionWindow::contextOf(this).mode()), now());
    memory_->count = target_;
    play();
}

}  // namespace tarnwick
