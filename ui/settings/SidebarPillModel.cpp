/*
 * Computes the pill's place in a row and keeps the state of its latest move. A move records the
 * start, the target and the start time, and displayRect works out the drawn place from these and
 * the caller's clock. No timer runs here, so the caller has to ask again while isMoving is true.
 */
#include "ui/settings/SidebarPillModel.hpp"

#include <algorithm>

#include "kit/KitTokens.hpp"
#include "kit/MotionTrack.hpp"

namespace tarnwick {

namespace {

constexpr double kInset = 10;
constexpr double kResponse = 0.3;
constexpr double kDamping = 0.8;
constexpr double kFrozenBounce = 0.2;

PillRect between(const PillRect& from, const PillRect& to, double p) {
    auto mix = [p](double a, double b) { return a + (b - a) * p; };
    return {mix(from.x, to.x), mix(from.y, to.y), mix(from.width, to.width), mix(from.height, to.height)};
}

}  // namespace

// A row at y 100 of height 32 in a visible area from x 0, 200 wide, gives height 28, y 100 + 16 -
// 14 = 102, x 10 and width 180.
PillRect sidebarPillRect(const PillRect& row, const PillRect& visible) {
    const double height = row.height >= 40 ? 40 : std::min(28.0, row.height);
    return {visible.x + kInset, row.y + row.height / 2 - height / 2, std::max(0.0, visible.width - 2 * kInset), height};
}

bool sidebarPillSlides(const PillPlacement& last, const PillPlacement& next) {
    bool slides = true;
    if (last.rows >= 0 && next.rows != last.rows) slides = next.choice != last.choice;
    if (last.row < 0) slides = false;
    if (next.row == last.row) slides = slides && next.choice != last.choice;
    return slides;
}

void SidebarPillModel::move(const std::optional<PillRect>& target, bool animate, std::optional<double> frozenMs,
                            double nowMs) {
    if (!target) {
        shown_ = false;
        lastMove_.reset();
        slideStartMs_.reset();
        return;
    }
    // A repeated target leaves a running slide alone, even when animate is false.
    if (shown_ && rect_ == *target) return;
    if (animate && shown_) {
        // Taken before rect_ and lastMove_ change, since displayRect reads both; a move in
        // mid-slide thus goes on from where the pill is drawn.
        const PillRect from = displayRect(nowMs);
        lastMove_ = std::make_pair(from, *target);
        rect_ = *target;
        frozenMs_ = frozenMs;
        slideStartMs_ = (!frozenMs && mode == TWKitMotionMode::full) ? std::optional<double>(nowMs) : std::nullopt;
        return;
    }
    rect_ = *target;
    shown_ = true;
    lastMove_.reset();
    slideStartMs_.reset();
}

PillRect SidebarPillModel::displayRect(double nowMs) const {
    if (!lastMove_ || !(lastMove_->second == rect_) || mode != TWKitMotionMode::full) return rect_;
    if (frozenMs_) {
        // Doesn't use nowMs, so a still drawing comes out the same whenever it is made.
        const double p = springProgress(kFrozenSettleMs, *frozenMs_, kResponse, kFrozenBounce);
        return between(lastMove_->first, lastMove_->second, p);
    }
    if (!slideStartMs_) return rect_;
    const KitAnimation spring = KitAnimation::spring(kResponse, kDamping);
    const double elapsed = nowMs - *slideStartMs_;
    if (elapsed >= spring.totalMs()) return rect_;
    return between(lastMove_->first, lastMove_->second, spring.progress(elapsed));
}

bool SidebarPillModel::isMoving(double nowMs) const {
    return slideStartMs_ && nowMs - *slideStartMs_ < KitAnimation::spring(kResponse, kDamping).totalMs();
}

}  // namespace tarnwick
