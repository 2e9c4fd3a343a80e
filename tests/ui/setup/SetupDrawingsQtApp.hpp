#pragma once
// An offscreen QApplication for the setup drawings' unit tests, and window-root
// sources in a fixed appearance on a manual clock.

#include <memory>

#include "kit/MotionClock.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick::testing {

void ensureOffscreenSetupApp();
MotionWindow::Sources manualSetupSources(std::shared_ptr<MotionClock> clock, bool reduceMotion = false);
// The same, with reduce motion and a streamed window read from the caller's
// flags at every look (every screen is screen 1, streamed while `*streamed`).
MotionWindow::Sources switchableSetupSources(std::shared_ptr<MotionClock> clock, const bool* reduceMotion,
                                             const bool* streamed);

}  // namespace tarnwick::testing
