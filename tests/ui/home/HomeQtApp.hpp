#pragma once
// One offscreen QApplication for the home window's widget tests.

#include <functional>

class QWidget;

namespace tarnwick::testing {

void ensureHomeQtApplication();
// Runs the queued events until `done` holds or about two seconds pass; false then.
bool processHomeEventsUntil(const std::function<bool()>& done);
// A left click (press and release) at a point of the widget, by default its middle.
void clickWidget(QWidget* widget);
void clickWidgetAt(QWidget* widget, double x, double y);

}  // namespace tarnwick::testing
