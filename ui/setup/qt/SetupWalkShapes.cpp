/*
 * Builds the walk drawing's paths in fixed design coordinates and stretches them into the caller's
 * rectangle. The iMac's body and stand share one design and one transform, so they stay joined at
 * any size. Nothing is kept between calls except the two constant designs.
 */
#include "ui/setup/qt/SetupWalkShapes.hpp"

#include <QPainter>
#include <QTransform>

#include <algorithm>

#include "kit/qt/KitPaint.hpp"
#include "ui/setup/qt/SetupIllustration.hpp"

namespace tarnwick::SetupWalkShapes {

namespace {

struct IMacDesign {
    double width, height;          // the whole design
    double bodyHeight, radius;     // the body at (0, 0)
    double chin;                   // y of the chin line
    std::vector<QPointF> stand;
    double footLeft, footRight;    // at the design's bottom
};

const IMacDesign& design(bool cable) {
    static const IMacDesign normal{112, 94, 70, 7, 58, {{46, 70}, {42, 92}, {70, 92}, {66, 70}}, 36, 76};
    static const IMacDesign small{72, 68, 50, 5, 42, {{32, 50}, {29, 66}, {43, 66}, {40, 50}}, 26, 46};
    return cable ? small : normal;
}

// Scales from the design's origin, then moves to the rectangle's corner. With the normal design
// and a 56 × 47 rectangle at (10, 20), the point (112, 94) lands on (66, 67).
QTransform into(const IMacDesign& d, const QRectF& r) {
    return QTransform(r.width() / d.width, 0, 0, r.height() / d.height, r.x(), r.y());
}

}  // namespace

QRectF toQRect(const SetupRect& r) { return {r.x, r.y, r.width, r.height}; }

QColor colour(TWColorToken token, KitAppearance look) { return toQColor(TWColor::resolve(token, look)); }

// Uneven stretching reaches the corners too: a 224 × 94 rectangle doubles the normal design across
// only, so its radius of 7 becomes 14 across and 7 down.
QPainterPath imacBodyPath(bool cable, const QRectF& rect) {
    const IMacDesign& d = design(cable);
    return into(d, rect).map(roundedPath(QRectF(0, 0, d.width, d.bodyHeight), d.radius));
}

QPainterPath imacStandPath(bool cable, const QRectF& rect) {
    const IMacDesign& d = design(cable);
    const QPainterPath lines = SetupIllustration::polylinePath(
        {{{0, d.chin}, {d.width, d.chin}}, d.stand, {{d.footLeft, d.height}, {d.footRight, d.height}}});
    return into(d, rect).map(lines);
}

// The paths are already mapped when they are stroked, so the ink stays 3 wide however far the iMac
// is stretched. The fill comes first and leaves the whole outline visible.
void paintDrawnIMac(QPainter& p, bool cable, const QRectF& rect, KitAppearance look) {
    const QPen ink(colour(TWColorToken::setupText1, look), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPainterPath body = imacBodyPath(cable, rect);
    p.fillPath(body, SetupIllustration::screenFill(look));
    p.strokePath(body, ink);
    p.strokePath(imacStandPath(cable, rect), ink);
}

QPainterPath cablePath() {
    QPainterPath path({76, 74});
    path.cubicTo({100, 74}, {104, 98}, {128, 98});
    path.cubicTo({152, 98}, {150, 86}, {150, 80});
    return path;
}

QPainterPath pickWindowPath(const QRectF& rect) { return roundedPath(rect, 2); }

QPainterPath trimmed(const QPainterPath& path, double fraction) {
    if (fraction >= 1) return path;
    // Written as a negation so that a NaN fraction also gives an empty path.
    if (!(fraction > 0) || path.isEmpty()) return {};
    constexpr int kSteps = 120;
    QPainterPath out(path.pointAtPercent(0));
    // The part is redrawn as 120 short chords: at a fraction of 0.5 the point for i = 60 lies at
    // 0.25 of the path and the last one at 0.5.
    for (int i = 1; i <= kSteps; ++i) out.lineTo(path.pointAtPercent(fraction * i / kSteps));
    return out;
}

QPointF trimEnd(const QPainterPath& path, double fraction, QPointF none) {
    if (!(fraction > 0) || path.isEmpty()) return none;
    return path.pointAtPercent(std::min(1.0, fraction));
}

void paintDigitTile(QPainter& p, const QRectF& tile, const QString& character, double inkOpacity, KitAppearance look) {
    p.fillPath(roundedPath(tile, 8.3), colour(TWColorToken::setupWell, look));
    if (character.trimmed().isEmpty() || !(inkOpacity > 0)) return;
    QFont font = kitFont(41.6, KitFonts::Weight::bold);
    font.setStyleHint(QFont::SansSerif);
    p.save();
    p.setFont(font);
    QColor ink = colour(TWColorToken::setupText1, look);
    // Multiplies the token's own alpha, so a translucent ink colour fades from there.
    ink.setAlphaF(static_cast<float>(ink.alphaF() * std::clamp(inkOpacity, 0.0, 1.0)));
    p.setPen(ink);
    p.drawText(tile, Qt::AlignCenter, character);
    p.restore();
}

}  // namespace tarnwick::SetupWalkShapes
