#pragma once
// An offscreen QApplication for the setup drawings' unit tests, and window-root
// sources in a fixed appearance on a manual clock.

#include <memory>

#include "kit/MotionClock.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick::testing {

void ensureOffscreenSetupApp();
MotionWindow::Sources manualSetupSources(std::shared_ptr<MotionClock> clock, bool reduceMotion = false);

}  // namespace tarnwick::testing
