#pragma once
// A page's icon in the home sidebar shrinks to 78 % and springs back once
// when its row becomes the selected one: the step response of a damped
// spring (period 0.4 s, damping 0.45), overshooting to about 104.5 % near
// 224 ms and exactly full size from 880 ms on. It stays still under reduce
// motion and on a window streamed to the iMac. Pure.

#include "kit/MotionPolicy.hpp"

namespace tarnwick {

class PageIconPop {
public:
    static constexpr double kDurationMs = 880;
    static constexpr double kSmallest = 0.78;

    // The icon's scale `elapsedMs` into a pop.
    static double scale(TWKitMotionMode mode, double elapsedMs);

    // The row's selection changed (not its first value): a row that becomes
    // selected pops when motion is full.
    void selectionChanged(bool selected, TWKitMotionMode mode, double nowMs);
    // The scale to draw at `nowMs`; full size before the first pop.
    double scaleAt(TWKitMotionMode mode, double nowMs) const;
    bool moving(double nowMs) const { return played_ && nowMs - start_ < kDurationMs; }

private:
    bool played_ = false;
    double start_ = 0;
};

}  // namespace tarnwick
