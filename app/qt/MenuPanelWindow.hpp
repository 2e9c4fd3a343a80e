#pragma once
// The menu panel the tray item opens: the panel's view in a kit motion
// window, fed the sessions' rows on every change of the sessions and once a
// second.

class QWidget;

#include <functional>
#include <memory>
#include <optional>

#include "kit/KitColor.hpp"

namespace tarnwick {

class MotionClock;
class TarnApp;
class UserDefaults;

// `appearance`: a fixed appearance in place of the desktop's (the window pictures).
QWidget* makeMenuPanel(TarnApp& app, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<MotionClock> clock,
                       std::optional<KitAppearance> appearance = std::nullopt);

}  // namespace tarnwick
