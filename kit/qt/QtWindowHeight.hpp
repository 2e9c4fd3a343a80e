#pragma once
// The window height spring's ports over a top-level Qt widget and a main-queue timer.

#include "kit/WindowHeightMotion.hpp"

class QWidget;

namespace tarnwick {

// Moves `window`'s frame (its outer geometry); answers nothing once it is gone.
HeightMotionWindow qtHeightMotionWindow(QWidget* window);
// Seconds on the monotonic clock; ticks on a repeating timer of the Qt event loop.
HeightMotionTimer qtHeightMotionTimer();

}  // namespace tarnwick
