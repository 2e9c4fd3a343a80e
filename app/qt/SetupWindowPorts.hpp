#pragma once
// What the setup walk's window controller takes from the app: the settings
// store, the localised texts in the app's language, the windows' motion
// sources, the main queue's delayed blocks and the walk's hooks on the service.

#include <functional>
#include <memory>

#include "ui/setup/qt/SetupWindowController.hpp"

namespace tarnwick {

class TarnApp;

SetupWindowController::Ports setupWindowPorts(TarnApp& app, std::shared_ptr<UserDefaults> defaults,
                                              std::function<MotionWindow::Sources()> motionSources);

}  // namespace tarnwick
