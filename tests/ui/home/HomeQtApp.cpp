#include "tests/ui/home/HomeQtApp.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <cstdlib>

namespace tarnwick::testing {

void ensureHomeQtApplication() {
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tarnwick-home-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives to the end of the process
}

bool processHomeEventsUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void clickWidgetAt(QWidget* widget, double x, double y) {
    const QPointF at(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

void clickWidget(QWidget* widget) { clickWidgetAt(widget, widget->width() / 2.0, widget->height() / 2.0); }

}  // namespace tarnwick::testing

// Under the sanitizers: the D-Bus and fontconfig libraries Qt loads keep a few
// buffers to the end of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
