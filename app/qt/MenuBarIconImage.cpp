/*
 * Makes the tray icon for one state and animation frame as a square, transparent-backed picture in
 * a single colour. menuBarIconImage first tries an SVG from the icon folder and recolours it; if
 * there is none, or it does not load, it scales an 18-unit space to the square and lets
 * drawMenuBarIcon draw. The small path builders return shapes in those 18 units, and some share
 * end points, so a coordinate changed in one must be matched in its partner.
 */
#include "app/qt/MenuBarIconImage.hpp"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <numbers>

namespace tarnwick {
namespace {

constexpr double kPi = std::numbers::pi;

// An arc around (cx, cy) from angle `from` sweeping `sweep` (radians, y down).
void arc(QPainterPath& path, double cx, double cy, double r, double from, double sweep) {
    // Qt's arcTo takes degrees counted counterclockwise, so both angles change sign. Start -π/2
    // and sweep -π/2 become 90 and 90: from the top of the circle over to its left. A line joins
    // the path's current point to the arc's start if they differ.
    path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -from * 180 / kPi, -sweep * 180 / kPi);
}

QPainterPath screen() {
    QPainterPath path;
    path.addRoundedRect(QRectF(1.75, 2.75, 14.5, 10), 2, 2);
    return path;
}

// The half disc standing on the screen's bottom edge.
QPainterPath halfDisc(double r) {
    QPainterPath path(QPointF(9 - r, 12.75));
    arc(path, 9, 12.75, r, kPi, kPi);
    path.closeSubpath();
    return path;
}

// The screen's outline left open at its top right corner.
QPainterPath openScreen(double startX, double endY) {
    QPainterPath path(QPointF(startX, 2.75));
    path.lineTo(3.75, 2.75);
    arc(path, 3.75, 4.75, 2, -kPi / 2, -kPi / 2);
    path.lineTo(1.75, 10.75);
    arc(path, 3.75, 10.75, 2, kPi, -kPi / 2);
    path.lineTo(14.25, 12.75);
    arc(path, 14.25, 10.75, 2, kPi / 2, -kPi / 2);
    path.lineTo(16.25, endY);
    return path;
}

// Its ends (11.25, 2.75) and (16.25, 7.75) are where openScreen(11.25, 7.75) starts and stops, so
// the fold fits the gap left in the outline.
QPainterPath foldedCorner() {
    QPainterPath path(QPointF(11.25, 2.75));
    path.lineTo(16.25, 7.75);
    path.lineTo(13, 7.75);
    arc(path, 13, 6, 1.75, kPi / 2, kPi / 2);
    path.closeSubpath();
    return path;
}

QPainterPath star() {
    QPainterPath path(QPointF(7.5, 5.6));
    path.cubicTo(QPointF(7.7, 6.8), QPointF(8.2, 7.3), QPointF(9.4, 7.5));
    path.cubicTo(QPointF(8.2, 7.7), QPointF(7.7, 8.2), QPointF(7.5, 9.4));
    path.cubicTo(QPointF(7.3, 8.2), QPointF(6.8, 7.7), QPointF(5.6, 7.5));
    path.cubicTo(QPointF(6.8, 7.3), QPointF(7.3, 6.8), QPointF(7.5, 5.6));
    path.closeSubpath();
    return path;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

}  // namespace

void drawMenuBarIcon(QPainter& p, MenuBarIconState state, int frame, const QColor& color) {
    p.save();
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPainterPath outline = screen();
    switch (state) {
        case MenuBarIconState::ready: {
            QPainterPath hill(QPointF(5.75, 12.75));
            arc(hill, 9, 12.75, 3.25, kPi, kPi);
            p.drawPath(outline);
            p.drawPath(hill);
            break;
        }
        case MenuBarIconState::connecting: {
            // Frames 0 to 3 give 3.25, 2.4, 3.25 and 3.9, a pulse around the live disc's size; any
            // other frame rests at 3.25.
            const double r = frame == 1 ? 2.4 : frame == 3 ? 3.9 : 3.25;
            p.drawPath(outline);
            p.fillPath(halfDisc(r), color);
            break;
        }
        case MenuBarIconState::live:
            p.fillPath(outline, withAlpha(color, 0.3));
            p.drawPath(outline);
            p.fillPath(halfDisc(3.25), color);
            break;
        case MenuBarIconState::attention:
            p.drawPath(openScreen(11.75, 8.5));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(12.4, 1.65, 5.2, 5.2));
            // The base line after the switch is still to be stroked, and with the dot's NoPen it
            // would vanish.
            p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            break;
        case MenuBarIconState::halvane:
        case MenuBarIconState::halvaneCare:
            p.drawPath(openScreen(11.25, 7.75));
            p.fillPath(foldedCorner(), withAlpha(color, 0.35));
            if (state == MenuBarIconState::halvaneCare) p.fillPath(star(), color);
            break;
    }
    p.drawLine(QPointF(6.75, 15.75), QPointF(11.25, 15.75));
    p.restore();
}

QImage menuBarIconImage(MenuBarIconState state, int frame, int pixels, const QColor& color,
                        const std::filesystem::path& iconFolder) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const auto file = iconFolder / (menuBarIconImageName(state, frame) + ".svg");
    QSvgRenderer named;
    if (QFile::exists(QString::fromStdString(file.string())) && named.load(QString::fromStdString(file.string()))) {
        named.render(&p, QRectF(0, 0, pixels, pixels));
        // One colour: the artwork's shape in the colour given.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies by the alpha already there: empty pixels stay empty, and a
        // half-covered edge pixel gets the colour at half strength.
        p.fillRect(image.rect(), color);
    } else {
        // Dividing by 18.0 keeps the fraction: 22 pixels scale by about 1.22, where whole-number
        // division would give 1.
        p.scale(pixels / 18.0, pixels / 18.0);
        drawMenuBarIcon(p, state, frame, color);
    }
    p.end();
    return image;
}

}  // namespace tarnwick
