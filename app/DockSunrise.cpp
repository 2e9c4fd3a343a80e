/*
 * Plays a 30-frame icon animation at 40 ms a frame. play shows the first frame at once and then
 * lets the motion clock drive step, which works out the due frame from elapsed time and calls
 * restore at the end.
 */
#include "app/DockSunrise.hpp"

#include <cmath>
#include <numbers>

#include "kit/MotionClock.hpp"

namespace tarnwick {

SunriseFrame DockSunrise::frame(double width, double p) {
    const double s = width / 512;
    SunriseFrame f;
    f.clip = {95 * s, 189 * s, 322 * s, 213 * s};
    f.clipRadius = 25 * s;
    f.veil = f.clip;
    f.veilAlpha = 1 - p;
    f.glow = {110 * s, 190 * s, 292 * s, 105 * s * p};
    // The sine makes the glow strongest (0.2) at p = 0.5 and gone at p = 1, where the veil is gone
    // too.
    f.glowAlpha = 0.2 * std::sin(std::numbers::pi * p);
    return f;
}

DockSunrise::DockSunrise(Ports ports) : ports_(std::move(ports)) {}

// The frame callback holds a bare `this`, so its subscription goes first.
DockSunrise::~DockSunrise() { frames_.reset(); }

void DockSunrise::play() {
    if (played_) return;
    played_ = true;
    if ((ports_.reduceMotion && ports_.reduceMotion()) || !ports_.hasIcon || !ports_.hasIcon() || !ports_.clock) return;
    start_ = ports_.clock->now();
    shown_ = 0;
    playing_ = step(start_);
    if (playing_) frames_ = ports_.clock->frames([this](double nowMs) { return playing_ = step(nowMs); });
}

void DockSunrise::cancel() {
    if (!playing_) return;
    playing_ = false;
    frames_.reset();
    ports_.restore();
}

// Frame k shows from (k − 1) × 40 ms; 40 ms after frame 30 the plain icon returns.
bool DockSunrise::step(double nowMs) {
    // 85 ms gives floor(2.125) + 1 = frame 3; a late tick skips frames.
    const int due = int(std::floor((nowMs - start_) / kFrameMs)) + 1;
    if (due > kFrames) {
        ports_.restore();
        return false;
    }
    if (due > shown_) {
        shown_ = due;
        ports_.showFrame(double(due) / kFrames);
    }
    return true;
}

}  // namespace tarnwick
