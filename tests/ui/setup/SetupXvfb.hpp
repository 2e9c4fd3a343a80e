#pragma once
// The X server the setup windows' integration tests draw on (one for the whole
// run, started on first use), and their pictures kept for a look afterwards.

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include "tests/support/BuildTree.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

inline XvfbServer& setupXvfb() {
    static XvfbServer xvfb(1280, 1024);
    return xvfb;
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
