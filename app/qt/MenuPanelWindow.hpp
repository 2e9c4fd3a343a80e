#pragma once
// The menu panel the tray item opens: the panel's view in a kit motion
// window, fed the sessions' rows on every change of the sessions and once a
// second.

class QWidget;

#include <memory>

namespace tarnwick {

class MotionClock;
class TarnApp;
class UserDefaults;

QWidget* makeMenuPanel(TarnApp& app, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<MotionClock> clock);

}  // namespace tarnwick
