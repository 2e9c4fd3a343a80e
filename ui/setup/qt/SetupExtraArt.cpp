/*
 * Paints one of three line drawings with plain path calls and keeps nothing between two paints.
 * The view fits the drawing space into its own size, then the shared paint function picks the ink
 * colour and hands over to the routine for the kind. Those routines share the helpers for pens and
 * filled outlines, and sound and camera also share one iMac. Within a drawing a later shape covers
 * an earlier one, so the order of the calls is part of the picture.
 */
#include "ui/setup/qt/SetupExtraArt.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {
namespace {

QColor token(TWColorToken t, KitAppearance appearance) { return toQColor(TWColor::resolve(t, appearance)); }

QColor paper(KitAppearance appearance) {
    return isDarkAppearance(appearance) ? QColor(46, 40, 35) : QColor(239, 233, 224);
}

QPen stroke(const QColor& colour, double width) {
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Pen widths in the drawing's own units, so the lines grow and shrink with the widget.
constexpr double kOutline = 3.0, kDetail = 2.6, kFolder = 2.4, kCable = 4.0;

// The fill goes first: a stroke lies half inside its path, and a fill on top would cut the line to
// half its width.
void filledOutline(QPainter& p, const QPainterPath& path, const QColor& fill, const QPen& pen) {
    p.fillPath(path, fill);
    p.strokePath(path, pen);
}

// Needs at least one point, since the first is read unchecked. An open polygon leaves out the side
// that another outline already draws.
QPainterPath polygon(std::initializer_list<QPointF> points, bool closed) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    if (closed) path.closeSubpath();
    return path;
}

// The desktop iMac of the sound and camera drawings.
void desktopIMac(QPainter& p, KitAppearance a, const QPen& outline) {
    filledOutline(p, roundedPath(QRectF(54, 12, 112, 70), 7), paper(a), outline);
    QPainterPath stand;
    stand.moveTo(54, 70);
    stand.lineTo(166, 70);
    // Open at the top: the screen's lower edge at y = 82 (12 + 70) closes the foot.
    stand.addPath(polygon({{100, 82}, {96, 104}, {124, 104}, {120, 82}}, false));
    stand.moveTo(90, 106);
    stand.lineTo(130, 106);
    p.strokePath(stand, outline);
}

// The short arc right of the chord from (x, y) down by `chord`, of radius `r`.
QPainterPath wave(double x, double y, double chord, double r) {
    // The distance from the arc's centre to the chord, by Pythagoras; `chord` must not exceed 2 *
    // r or the root has no real value. For wave(120, 34, 14, 9) it is sqrt(81 - 49) = 5.66, which
    // puts the centre at (114.34, 41) and theta at about 51 degrees, so the arc sweeps about 102
    // degrees.
    const double d = std::sqrt(r * r - chord * chord / 4);
    const QPointF centre(x - d, y + chord / 2);
    const double theta = std::atan2(chord / 2, d) * 180 / M_PI;
    QPainterPath path;
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    path.arcMoveTo(box, theta);
    path.arcTo(box, theta, -2 * theta);  // Qt counts angles upwards: from the top point down
    return path;
}

void sound(QPainter& p, KitAppearance a, const QColor& ink) {
    desktopIMac(p, a, stroke(ink, kOutline));
    const QPen detail = stroke(ink, kDetail);
    p.strokePath(polygon({{92, 36}, {101, 36}, {112, 27}, {112, 55}, {101, 46}, {92, 46}}, true), detail);
    // Both waves have their middle at y = 41 (34 + 14 / 2 and 28 + 26 / 2), level with the middle
    // of the speaker.
    p.strokePath(wave(120, 34, 14, 9), detail);
    p.strokePath(wave(126, 28, 26, 17), detail);
}

void camera(QPainter& p, KitAppearance a, const QColor& ink) {
    desktopIMac(p, a, stroke(ink, kOutline));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(110, 21), 3.2, 3.2);
    QColor light = token(TWColorToken::dotOK, a);
    QColor halo = light;
    // Scales the token's own alpha instead of replacing it, so a translucent colour gets a fainter
    // halo too.
    halo.setAlphaF(light.alphaF() * 0.25);
    p.setBrush(halo);
    p.drawEllipse(QPointF(120, 21), 6.5, 6.5);
    p.setBrush(light);
    p.drawEllipse(QPointF(120, 21), 2.6, 2.6);
    p.setBrush(Qt::NoBrush);
    const QPen detail = stroke(ink, kDetail);
    filledOutline(p, roundedPath(QRectF(88, 34, 44, 28), 5), paper(a), detail);
    p.strokePath(polygon({{132, 43}, {142, 38}, {142, 58}, {132, 53}}, false), detail);
}

void drive(QPainter& p, KitAppearance a, const QColor& ink, const SetupExtraArtKind& kind) {
    QPainterPath cable;
    cable.moveTo(76, 74);
    cable.cubicTo(100, 74, 104, 98, 128, 98);
    // Both curves run level through (128, 98), so the cable bends there without a kink.
    cable.cubicTo(152, 98, 150, 86, 150, 80);
    QPen dashed = stroke(token(TWColorToken::setupText3, a), kCable);
    // With a pen 4 wide this gives 0.5 on and 2 off. The round caps add 2 points at each end of a
    // dash, so one looks 6 points long with 4 points of gap.
    dashed.setDashPattern({2 / kCable, 8 / kCable});  // points, in pen widths
    dashed.setDashOffset(0);
    p.strokePath(cable, dashed);

    const QPen outline = stroke(ink, kOutline);
    filledOutline(p, roundedPath(QRectF(8, 34, 62, 40), 5), paper(a), outline);
    p.strokePath(polygon({{2, 80}, {76, 80}}, false), outline);
    filledOutline(p, roundedPath(QRectF(142, 18, 72, 50), 5), paper(a), outline);
    QPainterPath stand;
    stand.moveTo(142, 60);
    stand.lineTo(214, 60);
    stand.addPath(polygon({{174, 68}, {171, 84}, {185, 84}, {182, 68}}, false));
    stand.moveTo(168, 86);
    stand.lineTo(188, 86);
    p.strokePath(stand, outline);

    const QColor folderFill = token(TWColorToken::setupWindow, a);
    const QPen folder = stroke(ink, kFolder);
    filledOutline(p, polygon({{160, 30}, {174, 30}, {177, 34}, {198, 34}, {198, 54}, {160, 54}}, true), folderFill, folder);
    // The same folder as on the iMac, moved 142 left and 14 down; a change to one shape needs the
    // same change in the other.
    if (kind.ok)
        filledOutline(p, polygon({{18, 44}, {32, 44}, {35, 48}, {56, 48}, {56, 66}, {18, 66}}, true), folderFill, folder);
    if (kind.key) {
        QPainterPath key;
        key.addEllipse(QRectF(32, 47, 14, 14));
        key.moveTo(45, 54);
        key.lineTo(57, 54);
        key.moveTo(53, 54);
        key.lineTo(53, 59);
        p.strokePath(key, stroke(ink, kDetail));
    }
}

}  // namespace

void SetupExtraArt::paint(QPainter& painter, const SetupExtraArtKind& kind, KitAppearance appearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = token(TWColorToken::setupText1, appearance);
    switch (kind.kind) {
    case SetupExtraArtKind::Case::sound: sound(painter, appearance, ink); break;
    case SetupExtraArtKind::Case::camera: camera(painter, appearance, ink); break;
    case SetupExtraArtKind::Case::drive: drive(painter, appearance, ink, kind); break;
    }
    painter.restore();
}

SetupExtraArtView::SetupExtraArtView(SetupExtraArtKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    hideFromReaders(this);  // a drawing without words
    setObjectName("setup.extraArt");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize SetupExtraArtView::sizeHint() const {
    return {static_cast<int>(SetupExtraArt::kWidth), static_cast<int>(SetupExtraArt::kHeight)};
}

void SetupExtraArtView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double scale = std::min(width() / SetupExtraArt::kWidth, height() / SetupExtraArt::kHeight);
    // The shift is set before the scale, so it counts in widget units and centres the drawing. In
    // a 440 × 120 widget the scale is 1 and the drawing starts 110 from the left.
    painter.translate((width() - SetupExtraArt::kWidth * scale) / 2, (height() - SetupExtraArt::kHeight * scale) / 2);
    painter.scale(scale, scale);
    SetupExtraArt::paint(painter, kind_, MotionWindow::contextOf(this).appearance);
}

}  // namespace tarnwick
