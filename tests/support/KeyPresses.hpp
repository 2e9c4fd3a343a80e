#pragma once
// Keys pressed in a Qt window of a test, as the person presses them: each
// goes to the widget that has the focus in that window (the window itself
// when none has), through the application, so that what watches every
// window's keys hears it too.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tarnwick::testing {

// Shows `window` and makes it the active window, as a click on it does.
inline void showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
}

// Presses and lets go of `key`; whether the press was taken (accepted) by someone.
inline bool pressKey(QWidget* window, int key, Qt::KeyboardModifiers held = Qt::NoModifier, const QString& text = {}) {
    QWidget* focus = window->focusWidget();
    QWidget* receiver = focus ? focus : window;
    QKeyEvent press(QEvent::KeyPress, key, held, text);
    const bool taken = QApplication::sendEvent(receiver, &press) && press.isAccepted();
    QKeyEvent release(QEvent::KeyRelease, key, held, text);
    QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &release);
    QApplication::processEvents();
    return taken;
}

inline void pressTab(QWidget* window) { pressKey(window, Qt::Key_Tab); }
inline void pressBacktab(QWidget* window) { pressKey(window, Qt::Key_Backtab, Qt::ShiftModifier); }

}  // namespace tarnwick::testing
