#include "tests/kit/KitQtApp.hpp"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

namespace tarnwick::testing {

void ensureQtApplication(const char* platform) {
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", platform, 1);
    static int argc = 1;
    static char name[] = "tarnwick-kit-test";
    static char* argv[] = {name, nullptr};
    // Lives to the end of the process.
    new QApplication(argc, argv);
}

QImage renderWidget(QWidget* widget, int width, int height) {
    widget->resize(width, height);
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    processQtEvents();
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

void processQtEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace tarnwick::testing

// Under the sanitizers: the D-Bus library Qt loads keeps one buffer to the end
// of the process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
