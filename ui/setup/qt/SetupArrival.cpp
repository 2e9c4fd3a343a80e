/*
 * Computes how far a piece of content has arrived as a share from 0 to 1, and turns that share
 * into opacity and offset. The first show of a playing view stamps the start time into the shared
 * memory; from then on the share follows from the clock alone. A rebuilt view given the same
 * memory therefore continues instead of starting over.
 */
#include "ui/setup/qt/SetupArrival.hpp"

#include <algorithm>
#include <cmath>

#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

namespace {
constexpr double kReducedArrivalMs = 240;
}

SetupArrival::SetupArrival(QWidget* content, TWKitTiming timing, double delayMs, QPointF offset, double share,
                           bool playing, std::shared_ptr<Memory> memory, QWidget* parent)
    : MotionHost(content, 0, parent), timing_(timing), delayMs_(delayMs), offset_(offset),
      share_(std::clamp(share, 0.0, 1.0)), playing_(playing),
      memory_(memory ? std::move(memory) : std::make_shared<Memory>()) {
    setObjectName("setup.arrival");
    // The content drawn below its place while it rises stays whole.
    setRoomBelow(static_cast<int>(std::ceil(std::max(0.0, offset_.y()))));
    setMotion([this](double t) { return pose(t); }, [this](double t) { return shareAt(t) < 1; });
}

void SetupArrival::showEvent(QShowEvent* event) {
    MotionHost::showEvent(event);
    // The start is written once, so hiding and showing again does not replay the arrival. A share
    // above 0 opts out of playing altogether.
    if (!playing_ || share_ > 0 || memory_->startMs) return;
    memory_->startMs = now();
    play();
}

double SetupArrival::share() const { return shareAt(now()); }

double SetupArrival::shareAt(double nowMs) const {
    if (!playing_ || share_ > 0) return share_;
    // Not shown yet: the content waits fully transparent.
    if (!memory_->startMs) return 0;
    const double elapsed = nowMs - *memory_->startMs;
    switch (MotionWindow::contextOf(this).mode()) {
        case TWKitMotionMode::still: return 1;
        case TWKitMotionMode::reduced:
            return easedProgress(TWKitCurve::inOut, elapsed, std::min<double>(timing_.milliseconds, kReducedArrivalMs));
        case TWKitMotionMode::full: break;
    }
    // With a delay of 260 ms and a timing of 300 ms, 410 ms after the start is 150 ms into the
    // curve, half its time.
    return easedProgress(timing_.curve, elapsed - delayMs_, timing_.milliseconds);
}

MotionPose SetupArrival::pose(double nowMs) const {
    const double share = shareAt(nowMs);
    MotionPose pose;
    pose.opacity = share;
    // Only full motion moves the content: an offset of (0, 6) at share 0.5 draws it 3 below its
    // place.
    if (MotionWindow::contextOf(this).mode() == TWKitMotionMode::full) {
        pose.x = (1 - share) * offset_.x();
        pose.y = (1 - share) * offset_.y();
    }
    return pose;
}

}  // namespace tarnwick
