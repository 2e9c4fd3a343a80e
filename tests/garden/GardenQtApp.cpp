#include "tests/garden/GardenQtApp.hpp"

#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include "tests/support/BuildTree.hpp"

namespace tarnwick::testing {

void ensureGardenQtApplication(const char* platform) {
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", platform, 1);
    static int argc = 1;
    static char name[] = "tarnwick-garden-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives to the end of the process
}

void processGardenEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void saveGardenArtifact(const QImage& image, const std::string& name) {
    const std::filesystem::path folder = testArtifacts("garden");
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
}

}  // namespace tarnwick::testing

// Under the sanitizers: the D-Bus and fontconfig libraries Qt loads keep a few
// buffers to the end of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
