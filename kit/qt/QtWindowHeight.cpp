/*
 * Builds two sets of callbacks, one that reads and moves a widget's geometry and one that gives
 * the time and a repeating tick. Those that touch a Qt object hold it through a QPointer, so a
 * call after the object is gone finds null and does nothing.
 */
#include "kit/qt/QtWindowHeight.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cmath>

#include "platform/Clock.hpp"

namespace tarnwick {

HeightMotionWindow qtHeightMotionWindow(QWidget* window) {
    QPointer<QWidget> target(window);
    HeightMotionWindow port;
    port.frame = [target]() -> std::optional<WindowFrame> {
        if (!target) return std::nullopt;
        QRect g = target->geometry();
        return WindowFrame{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
    };
    port.setFrame = [target](const WindowFrame& f) {
        if (!target) return;
        // Rounds to the nearest pixel; a plain cast would cut 299.6 to 299.
        target->setGeometry(static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                            static_cast<int>(std::lround(f.width)), static_cast<int>(std::lround(f.height)));
    };
    return port;
}

HeightMotionTimer qtHeightMotionTimer() {
    HeightMotionTimer port;
    port.now = [] { return uptimeSeconds(); };
    port.repeat = [](double interval, std::function<bool()> tick) -> std::function<void()> {
        QPointer<QTimer> timer = new QTimer;
        timer->setInterval(static_cast<int>(std::lround(interval * 1000)));
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, tick] {
            if (!tick() && timer) {
                // The timer is still emitting the signal that runs this, so its deletion waits for
                // the event loop.
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
        // The timer has no parent: it lives until tick returns false or this function is called.
        return [timer] {
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
        };
    };
    return port;
}

}  // namespace tarnwick
