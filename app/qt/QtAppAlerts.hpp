#pragma once
// The app's alerts on Qt: modal message boxes with the alert's buttons in
// order (the answer is the index of the button that ended it). Their texts are
// plain text: a receiver's name, a version or a path is shown as it is.

#include <memory>
#include <vector>

#include "app/AppAlert.hpp"

class QAbstractButton;
class QMessageBox;

namespace tarnwick {

std::shared_ptr<AppAlerts> makeQtAppAlerts();

// Fills `box` as runModal shows it; the alert's buttons in order.
std::vector<QAbstractButton*> fillAppAlertBox(QMessageBox& box, const AppAlert& alert);

}  // namespace tarnwick
