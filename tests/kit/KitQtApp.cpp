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

QImage renderWidget(QWidget* widget, int width, int height, QColor background) {
    widget->resize(width, height);
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    processQtEvents();
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(background);
    // Only what the widgets paint themselves: no palette background of the top widget.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void processQtEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace tarnwick::testing

// Under the sanitizers: the D-Bus and fontconfig libraries Qt loads keep a few
// buffers to the end of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
