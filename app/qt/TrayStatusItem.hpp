#pragma once
// The tray item on Linux: a QSystemTrayIcon (StatusNotifierItem or XEmbed,
// whichever the desktop offers) with the mascot drawn at its size, and the
// panel as a frameless window placed under the item.

#include <functional>
#include <memory>

#include "app/StatusItemController.hpp"

class QImage;
class QWidget;

namespace tarnwick {

// `makePanel` builds the panel's content each time it opens.
std::unique_ptr<StatusItemPort> makeTrayStatusItem(std::function<QWidget*()> makePanel);

// The mascot in a pose, or the state's image, in `color` (ARGB) on a
// transparent square of `pixels`.
QImage drawStatusIcon(const StatusItemPort::Icon& icon, int pixels, unsigned color);

}  // namespace tarnwick
