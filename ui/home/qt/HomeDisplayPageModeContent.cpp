/*
 * Cross-fades the arrangement segments when the arrangement changes. setMode takes a picture of
 * the old look, switches the live content and starts the motion; from then on the host's pose
 * fades the content in while paintEvent draws the picture with the remaining opacity. Both read
 * the same start time, so they add up to 1.
 */
#include "ui/home/qt/HomeDisplayPageModeContent.hpp"

#include <QPainter>

#include <cmath>

#include "display/DisplayModeController.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

HomeDisplayModeContent::HomeDisplayModeContent(QWidget* content, std::function<void(DisplayMode)> showMode,
                                               QWidget* parent)
    : MotionHost(content, 0, parent), showMode_(std::move(showMode)) {
    setObjectName("home.display.modeContent");
    setMotion(
        [this](double t) {
            MotionPose pose;
            pose.opacity = incomingAt(t);
            return pose;
        },
        [this](double t) { return incomingAt(t) < 1; });
}

// The window's clock counts in milliseconds and the curve in seconds: a change begun at 1000 and
// read at 1090 is 0.09 s old. Without a change the content is fully opaque.
double HomeDisplayModeContent::incomingAt(double nowMs) const {
    if (!changeMs_) return 1;
    return DisplayModeAnimatedContent::incomingOpacity((nowMs - *changeMs_) / 1000, reduceMotion_, streamedWindow_);
}

double HomeDisplayModeContent::outgoingOpacity() const { return leaving_.isNull() ? 0 : 1 - incomingOpacity(); }

void HomeDisplayModeContent::setMode(DisplayMode mode, bool streaming) {
    streaming_ = streaming;
    const std::optional<DisplayMode> before = mode_;
    mode_ = mode;
    if (!before || *before == mode) {
        if (showMode_) showMode_(mode);
        return;
    }
    const MotionContext& motion = MotionWindow::contextOf(this);
    const double t = now();
    // Drops a fade still under way, so that a change shown at once leaves no old picture behind.
    leaving_ = QPixmap();
    changeMs_.reset();
    if (std::isfinite(t) && DisplayModeAnimatedContent::animation(motion.reduceMotion, motion.streamedWindow)) {
        // The content as it stood leaves: a click may already have moved it.
        if (showMode_) showMode_(*before);
        leaving_ = child()->grab();
        // The motion settings are kept with the start time, so a fade finishes on the curve it
        // began with.
        changeMs_ = t;
        reduceMotion_ = motion.reduceMotion;
        streamedWindow_ = motion.streamedWindow;
    }
    if (showMode_) showMode_(mode);
    play();
}

void HomeDisplayModeContent::paintEvent(QPaintEvent* event) {
    MotionHost::paintEvent(event);
    if (leaving_.isNull()) return;
    const double opacity = outgoingOpacity();
    if (opacity <= 0) {
        leaving_ = QPixmap();  // the change is over
        return;
    }
    // Beneath the new content, which fades in over it.
    QPainter painter(this);
    painter.setOpacity(opacity);
    painter.drawPixmap(child()->geometry().topLeft(), leaving_);
}

}  // namespace tarnwick
