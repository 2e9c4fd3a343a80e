#pragma once
// The app's alerts on Qt: modal message boxes with the alert's buttons in
// order (the answer is the index of the button that ended it).

#include <memory>

#include "app/AppAlert.hpp"

namespace tarnwick {

std::shared_ptr<AppAlerts> makeQtAppAlerts();

}  // namespace tarnwick
