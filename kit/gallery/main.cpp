// kit-gallery: shows the design kit's pieces in light and dark.
//
//   kit-gallery [--appearance light|dark] [--grab FILE.png] [--height H]
//
// With --grab it saves the window's picture once it is shown and quits. With
// --height the window springs to that height a second after it shows, keeping
// its top edge.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "kit/MotionClock.hpp"
#include "kit/WindowHeightMotion.hpp"
#include "kit/qt/QtWindowHeight.hpp"
#include "kit/qt/KitGallery.hpp"

int main(int argc, char** argv) {
    using namespace tarnwick;
    QApplication app(argc, argv);
    std::optional<KitAppearance> only;
    QString grab;
    int springTo = 0;
    QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--appearance" && i + 1 < args.size()) {
            QString value = args[++i];
            if (value == "light") only = KitAppearance::light;
            else if (value == "dark") only = KitAppearance::dark;
            else {
                std::fprintf(stderr, "kit-gallery: --appearance takes light or dark\n");
                return 2;
            }
        } else if (args[i] == "--height" && i + 1 < args.size()) {
            springTo = args[++i].toInt();
            if (springTo <= 0) {
                std::fprintf(stderr, "kit-gallery: --height takes a height in points\n");
                return 2;
            }
        } else if (args[i] == "--grab" && i + 1 < args.size()) {
            grab = args[++i];
        } else {
            std::fprintf(stderr, "usage: kit-gallery [--appearance light|dark] [--grab FILE.png] [--height H]\n");
            return 2;
        }
    }
    DisplaySenderLanguage language = DisplaySenderLanguages::current();
    GalleryText text = [language](std::string_view key) { return LocalizationStore::shared().text(key, language); };
    QWidget* window = makeKitGalleryWindow(text, only, makeTimerMotionClock());
    window->resize(only ? 520 : 1040, 600);
    window->move(40, 40);
    window->show();
    std::shared_ptr<WindowHeightMotion> spring;
    if (springTo > 0) {
        spring = WindowHeightMotion::make(qtHeightMotionWindow(window), qtHeightMotionTimer());
        QTimer::singleShot(1000, window, [spring, springTo] { spring->animate(springTo, false); });
    }
    if (!grab.isEmpty()) {
        QTimer::singleShot(300, window, [window, grab] {
            bool saved = window->grab().save(grab);
            if (!saved) std::fprintf(stderr, "kit-gallery: could not save %s\n", qPrintable(grab));
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}

// Under the sanitizers: the D-Bus and fontconfig libraries Qt loads keep a few
// buffers to the end of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
