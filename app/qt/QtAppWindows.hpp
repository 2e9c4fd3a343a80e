#pragma once
// The app's windows on Qt: the real about window and, until their own work
// replaces them, plain kit pages titled like the windows they stand for (the
// main window, diagnostics, the setup assistant and the panel), and the
// settings window with its two panes.

#include <memory>

#include "app/TarnApp.hpp"

class QWidget;

namespace tarnwick {

class UserDefaults;

std::unique_ptr<AppWindows> makeQtAppWindows(TarnApp& app, std::shared_ptr<UserDefaults> defaults,
                                             std::shared_ptr<MotionClock> clock);

// The panel's placeholder content for the tray item.
QWidget* makePanelPlaceholder(TarnApp& app, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<MotionClock> clock);

}  // namespace tarnwick
