#pragma once
// The one Qt application of a kit test program, on the platform the suite asks
// for (offscreen for unit tests, xcb on a private Xvfb for window tests), and
// rendering helpers.

#include <QColor>
#include <QImage>

class QWidget;

namespace tarnwick::testing {

// Creates the application on first call; later calls return it.
void ensureQtApplication(const char* platform);
// Lays `widget` out at `width` × `height` and renders it into an image.
QImage renderWidget(QWidget* widget, int width, int height, QColor background = Qt::transparent);
// Lets queued calls run.
void processQtEvents();

}  // namespace tarnwick::testing
