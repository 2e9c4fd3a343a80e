#pragma once
// How one iMac's group in the sidebar opens and closes. The expansion itself
// lives in the navigator; this keeps the drawn openness (0 closed … 1 open)
// as a track on the motion clock and when the page rows are folded away. A
// group opens by itself as its session goes live or into trouble and closes
// as that ends: opening on the out curve over 440 ms with the rows unfolding
// 17 ms later; closing after 80 ms on the soft curve over 380 ms with the
// rows folded away until 460 ms. Only the latest change's timer acts. Under
// reduced motion the group jumps and the rows keep their timers; on a
// streamed window everything is at once. Main queue only.

#include <limits>
#include <optional>

#include "kit/MotionPolicy.hpp"
#include "kit/MotionTrack.hpp"
#include "ui/home/HomeNavigation.hpp"

namespace tarnwick {

class HomeGroupMotion {
public:
    static constexpr int kOpenMs = 440, kRowsAfterOpenMs = 17;
    static constexpr int kCloseDelayMs = 80, kCloseMs = 380, kRowsAfterCloseMs = 460;
    static constexpr int kTriangleMs = 240;

    HomeGroupMotion(HomeNavigator& navigator, HomeSessionId id) : navigator_(navigator), id_(id) {}

    // Each look at the session: the first follows its value without motion,
    // later changes of it open or close the group; a change of the navigator
    // from elsewhere (history, requests) is taken at once.
    void update(bool liveOrProblem, TWKitMotionMode mode, double nowMs);
    // The triangle: the person opens or closes the group.
    void toggle(TWKitMotionMode mode, double nowMs);

    bool expanded() const;
    double openness(double nowMs) const { return openness_.value(nowMs); }
    bool rowsHidden(double nowMs) const { return nowMs >= hiddenFrom_ && nowMs < hiddenUntil_; }
    bool isMoving(double nowMs) const { return !openness_.finished(nowMs) || nowMs < hiddenUntil_; }
    // The animation of the last change (none when it jumped).
    const std::optional<KitAnimation>& animation() const { return openness_.animation; }

private:
    void followAnimated(bool value, TWKitMotionMode mode, double nowMs);
    void store(bool value, std::optional<KitAnimation> animation, double nowMs);

    HomeNavigator& navigator_;
    HomeSessionId id_;
    std::optional<bool> lastValue_;
    MotionTrack openness_ = MotionTrack::at(0);
    double hiddenFrom_ = -std::numeric_limits<double>::infinity();
    double hiddenUntil_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tarnwick
