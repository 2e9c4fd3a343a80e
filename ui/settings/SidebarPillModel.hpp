#pragma once
// The selection pill behind a sidebar's rows as plain values: where it goes
// for a row, whether a placement slides or jumps, and where it is drawn at a
// moment of a slide (a spring of response 0.3 s and damping 0.8 in full
// motion; a jump otherwise, or the spring's frozen point for a still drawing).

#include <optional>
#include <string>
#include <utility>

#include "kit/MotionPolicy.hpp"

namespace tarnwick {

struct PillRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PillRect&) const = default;
};

// 40 high on a row of at least 40, else the lower of 28 and the row; 10 in
// from the visible area's sides (never narrower than 0); centred on the row.
PillRect sidebarPillRect(const PillRect& row, const PillRect& visible);

// What the last placement was, for the slide-or-jump decision.
struct PillPlacement {
    std::optional<std::string> choice;
    int row = -1;
    int rows = -1;
    bool operator==(const PillPlacement&) const = default;
};
// A first placement jumps; the same row slides only for a new choice; a
// changed row count slides only for a new choice.
bool sidebarPillSlides(const PillPlacement& last, const PillPlacement& next);

class SidebarPillModel {
public:
    static constexpr double kFrozenSettleMs = 370;

    PillRect rect() const { return rect_; }
    bool shown() const { return shown_; }
    TWKitMotionMode mode = TWKitMotionMode::full;

    // None hides the pill at once and forgets the last slide.
    void move(const std::optional<PillRect>& target, bool animate, std::optional<double> frozenMs, double nowMs);
    // Where the pill is drawn at `nowMs`.
    PillRect displayRect(double nowMs) const;
    bool isMoving(double nowMs) const;

private:
    PillRect rect_;
    bool shown_ = false;
    std::optional<double> frozenMs_;
    std::optional<std::pair<PillRect, PillRect>> lastMove_;
    std::optional<double> slideStartMs_;
};

}  // namespace tarnwick
