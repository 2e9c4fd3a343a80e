#pragma once
// Animates a window's height with a critically damped spring it steps itself,
// keeping the window's top edge where it is. A new target while moving
// continues from the current height and speed. Main queue only.
//
// The window and the step timer are ports: the Qt backend moves a top-level
// widget and ticks on a timer of the main queue; tests give a recorded frame
// and a manual clock.

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

namespace HeightSpring {
inline constexpr double omega = 15.707963267948966;  // 5π per second: a response of 0.4 s
inline constexpr double stepSeconds = 1.0 / 60;
inline constexpr double endSeconds = 0.535;
double height(double from, double target, double velocity, double tau);
double speed(double from, double target, double velocity, double tau);
}  // namespace HeightSpring

// A window frame in global coordinates, y downwards (the top edge is y).
struct WindowFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const WindowFrame&) const = default;
};

// What the motion needs of a window. `frame` answers nothing once the window is gone.
struct HeightMotionWindow {
    std::function<std::optional<WindowFrame>()> frame;
    std::function<void(const WindowFrame&)> setFrame;
};

// What the motion needs of time: seconds now, and a repeating tick that runs
// until the returned cancel is called or the tick returns false.
struct HeightMotionTimer {
    std::function<double()> now;
    std::function<std::function<void()>(double intervalSeconds, std::function<bool()> tick)> repeat;
};

class WindowHeightMotion : public std::enable_shared_from_this<WindowHeightMotion> {
public:
    static std::shared_ptr<WindowHeightMotion> make(HeightMotionWindow window, HeightMotionTimer timer);
    ~WindowHeightMotion();

    void animate(double height, bool immediately);

    bool isMoving() const { return static_cast<bool>(cancel_); }
    double target() const { return target_; }

private:
    WindowHeightMotion(HeightMotionWindow window, HeightMotionTimer timer);
    bool step();
    void setHeight(double h);
    void stopTimer();

    HeightMotionWindow window_;
    HeightMotionTimer timer_;
    std::function<void()> cancel_;
    double start_ = 0;
    double from_ = 0;
    double target_ = 0;
    double velocity_ = 0;
};

}  // namespace tarnwick
