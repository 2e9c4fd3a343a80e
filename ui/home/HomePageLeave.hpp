#pragma once
// The page being left in the home window's detail pane: when one page of an
// iMac gives way to another, the old one stays on screen while it fades out
// and moves up 6 points over 0.09 s on the in curve; only then the new one
// shows. A status page or the empty state never fades, and nothing fades
// unless motion is allowed. Changing again during a fade keeps the fading
// page until the fade is over. Main queue only.

#include <optional>

#include "kit/MotionTrack.hpp"
#include "ui/home/HomeNavigation.hpp"

namespace tarnwick {

// What tells pages apart: the kind, the session and, for a page, which one.
struct HomePageKey {
    HomeDestination::Kind kind = HomeDestination::Kind::empty;
    std::optional<HomeSessionId> id;
    std::optional<HomePage> page;
    bool operator==(const HomePageKey&) const = default;
};
HomePageKey homePageKey(const HomeDestination& destination);

class HomePageLeave {
public:
    static constexpr int kFadeMs = 90;
    static constexpr double kRise = -6;

    // The destination to show for the one in force now.
    HomeDestination evaluate(const HomeDestination& destination, bool mayAnimate, double nowMs);
    // The shown page's opacity and vertical offset.
    double opacity(double nowMs) const;
    double offset(double nowMs) const;
    bool fading(double nowMs) const { return leaving_ && fadeStart_ && nowMs < *fadeStart_ + kFadeMs; }
    // The time the fade ends, when one runs.
    std::optional<double> fadeEnd() const;

private:
    double progress(double nowMs) const;

    std::optional<HomeDestination> shown_;
    std::optional<HomeDestination> leaving_;
    std::optional<double> fadeStart_;
};

}  // namespace tarnwick
