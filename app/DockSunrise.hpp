#pragma once
// A short sunrise on the app's icon, once per process, when the tray item is
// first activated: over the icon's screen area a dark veil lifts while a warm
// glow rises from its bottom edge; afterwards the plain icon comes back. On
// Linux the icon is the window icon every window shows. The frames are a pure
// function of their progress; the player steps them on the motion clock.

#include <functional>
#include <memory>

#include "platform/Published.hpp"

namespace tarnwick {

class MotionClock;

// One frame's shapes for an icon `width` wide, with y growing upwards from
// the icon's bottom edge (the art is laid out for a 512-point icon).
struct SunriseFrame {
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    Rect clip;  // a rounded rectangle
    double clipRadius = 0;
    Rect veil;  // (0.08, 0.055, 0.04) at veilAlpha
    double veilAlpha = 0;
    Rect glow;  // (1.0, 0.47, 0.13) at glowAlpha
    double glowAlpha = 0;
};

class DockSunrise {
public:
    static constexpr int kFrames = 30;
    static constexpr double kFrameMs = 40;

    static SunriseFrame frame(double width, double progress);

    struct Ports {
        // False when the app shows no icon to play on.
        std::function<bool()> hasIcon;
        std::function<bool()> reduceMotion;
        // Shows frame k (1 … 30) at progress k / 30.
        std::function<void(double progress)> showFrame;
        // Brings the plain icon back.
        std::function<void()> restore;
        std::shared_ptr<MotionClock> clock;
    };
    explicit DockSunrise(Ports ports);
    ~DockSunrise();

    // Once per process: later calls do nothing, whether or not the first played.
    void play();
    // Stops a running play and brings the plain icon back.
    void cancel();
    bool playing() const { return playing_; }
    bool played() const { return played_; }

private:
    bool step(double nowMs);

    Ports ports_;
    bool played_ = false;
    bool playing_ = false;
    double start_ = 0;
    int shown_ = 0;
    Subscription frames_;
};

}  // namespace tarnwick
