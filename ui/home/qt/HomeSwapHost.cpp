/*
 * swapped() picks the move and stamps its start; the two functions given to setMotion read both,
 * one for the pose at a time and one for whether motion still runs.
 */
#include "ui/home/qt/HomeSwapHost.hpp"

#include <algorithm>

#include "kit/MotionTrack.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

HomeSwapHost::HomeSwapHost(QWidget* child, QWidget* parent) : MotionHost(child, 0, parent) {
    setMotion(
        [this](double t) {
            MotionPose pose;
            if (!startMs_) return pose;
            const double arrive = std::clamp(
                KitAnimation::timing(move_.arrive, move_.delayMilliseconds).progress(t - *startMs_), 0.0, 1.0);
            pose.opacity = arrive;
            // With a distance of 6, half way through y is 3 and the opacity 0.5.
            pose.y = move_.arriveDistance * (1 - arrive);
            return pose;
        },
        [this](double t) {
            return startMs_ && t - *startMs_ < move_.delayMilliseconds + move_.arrive.milliseconds;
        });
}

void HomeSwapHost::swapped() {
    move_ = TWKitMove::standard(MotionWindow::contextOf(this).mode());
    if (!move_.leave) {
        startMs_.reset();  // still: the new content shows at once
        play();
        return;
    }
    startMs_ = now();
    play();
}

}  // namespace tarnwick
