#pragma once
// The X server the setup windows' integration tests draw on (one for the whole
// run, started on first use), and their pictures kept for a look afterwards.

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/BuildTree.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

inline XvfbServer& setupXvfb() {
    static XvfbServer xvfb(1280, 1024);
    return xvfb;
}

// The Qt application the setup windows' tests draw with, on `server`, made
// once for the process and named `name`; the reason the tests cannot run, or
// nothing. No session bus: Qt must not autolaunch one on the private display.
inline std::optional<std::string> startSetupQtApp(XvfbServer& server, const char* name) {
    if (!server.started()) return server.failure();
    if (!QApplication::instance()) {
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 0);
        static std::string kept = name;
        static int argc = 1;
        static char* argv[] = {kept.data(), nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
    }
    if (QGuiApplication::platformName() != "xcb")
        return "Qt runs on " + QGuiApplication::platformName().toStdString();
    return std::nullopt;
}

// Saves what the widget shows as <name>.png in the setup artifacts folder.
inline QImage saveShot(QWidget* widget, const QString& name) {
    const QString dir = QString::fromStdString(testArtifacts("setup").string());
    QDir().mkpath(dir);
    QImage image = widget->grab().toImage();
    image.save(QString("%1/%2.png").arg(dir, name));
    return image;
}

}  // namespace tarnwick::testing
