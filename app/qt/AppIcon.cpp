/*
 * Paints the app icon from a tarn-coloured rounded square and the mascot, and lays sunrise frames
 * over an existing icon image. `windowIconSunrisePorts` ties these frames to the application's
 * window icon; its `showFrame` and `restore` share the plain icon, which the first frame stores.
 */
#include "app/qt/AppIcon.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

#include "app/qt/TrayStatusItem.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {

QImage appIconImage(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is laid out on a 512-unit grid: at 256 pixels the scale is 0.5, and the square
    // runs from 25 to 231 with a corner radius of 46.
    const double s = pixels / 512.0;
    p.fillPath(roundedPath(QRectF(50 * s, 50 * s, 412 * s, 412 * s), 92 * s),
               toQColor(TWColor::resolve(TWColorToken::tarn, KitAppearance::light)));
    StatusItemPort::Icon mascot;
    mascot.state = MenuBarIconState::live;
    mascot.pose = MenuBarWickPose::rest(true);
    p.drawImage(QPointF(106 * s, 96 * s), drawStatusIcon(mascot, int(std::lround(300 * s)), 0xffffffffu));
    return image;
}

QImage sunriseImage(const QImage& base, double progress) {
    QImage image = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double height = image.height();
    const SunriseFrame f = DockSunrise::frame(image.width(), progress);
    // The frame's y grows upwards from the bottom edge.
    auto rect = [height](const SunriseFrame::Rect& r) { return QRectF(r.x, height - r.y - r.height, r.width, r.height); };
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(f.clip), f.clipRadius, f.clipRadius);
    p.setClipPath(clip);
    p.fillRect(rect(f.veil), QColor::fromRgbF(0.08f, 0.055f, 0.04f, float(f.veilAlpha)));
    p.fillRect(rect(f.glow), QColor::fromRgbF(1.0f, 0.47f, 0.13f, float(f.glowAlpha)));
    return image;
}

DockSunrise::Ports windowIconSunrisePorts() {
    auto base = std::make_shared<QIcon>();
    DockSunrise::Ports ports;
    ports.hasIcon = [] { return !QApplication::windowIcon().isNull(); };
    ports.showFrame = [base](double progress) {
        // Taken before the window icon is first replaced, so later frames are drawn on the plain
        // icon and do not pile up on the previous frame.
        if (base->isNull()) *base = QApplication::windowIcon();
        const QImage plain = base->pixmap(256, 256).toImage();
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(sunriseImage(plain, progress))));
    };
    ports.restore = [base] {
        // If no frame was shown there is nothing stored, and the window icon is left as it is.
        if (!base->isNull()) QApplication::setWindowIcon(*base);
    };
    return ports;
}

}  // namespace tarnwick
