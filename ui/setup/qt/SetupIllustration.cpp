/*
 * Draws the setup illustrations as vector art in a fixed point space and fits them into a widget.
 * For the line drawings, paint fills the device outline with the paper colour, strokes it and its
 * details in ink, and then lets overlay add what depends on the state: badges, cable, windows. The
 * emblem and the coloured iMacs have empty outlines and details, so overlay draws them whole.
 * Nothing is kept between calls; each paint rebuilds its paths from the kind and resolves the
 * theme colours for the given appearance.
 */
#include "ui/setup/qt/SetupIllustration.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick::SetupIllustration {

namespace {

using Case = SetupIllustrationKind::Case;
using Lines = std::vector<std::vector<QPointF>>;

QColor token(TWColorToken t, std::optional<KitAppearance> look) { return toQColor(TWColor::resolve(t, look)); }

QPen roundPen(const QColor& colour, double width, Qt::PenJoinStyle join = Qt::RoundJoin) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, join);
}

// The art's own stroke: 3 wide, round caps and joins.
QPen artPen(const QColor& colour) { return roundPen(colour, 3); }

// Takes a diameter, while addEllipse wants radii, hence the halving.
void dot(QPainter& p, QPointF at, double diameter, const QColor& colour) {
    QPainterPath circle;
    circle.addEllipse(at, diameter / 2, diameter / 2);
    p.fillPath(circle, colour);
}

// White in either appearance, because the check lies on a coloured disc and not on the paper.
void check(QPainter& p, const std::vector<QPointF>& points, double width, Qt::PenJoinStyle join = Qt::RoundJoin) {
    p.strokePath(polylinePath({points}), roundPen(Qt::white, width, join));
}

QPainterPath rounded(double x, double y, double w, double h, double r) { return roundedPath(QRectF(x, y, w, h), r); }

// A pointed leaf between p0 and p1: two arcs of radius r bulging to either side.
QPainterPath lensPath(QPointF p0, QPointF p1, double r) {
    // Both circles pass through p0 and p1, with centres at distance h on either side of the
    // midpoint m. For the left leaf of the emblem d is 12.6 and r 7.56, so h = √(57.2 − 39.7) ≈
    // 4.18 and each side bulges r − h ≈ 3.38. The points must differ, since the offsets are
    // divided by d. A radius below d / 2 would make the root negative, so h is held at 0.
    const double dx = p1.x() - p0.x(), dy = p1.y() - p0.y();
    const double d = std::hypot(dx, dy);
    const double h = std::sqrt(std::max(0.0, r * r - d * d / 4));
    const QPointF m = (p0 + p1) / 2;
    const QPointF c1(m.x() - dy * h / d, m.y() + dx * h / d);
    const QPointF c2(m.x() + dy * h / d, m.y() - dx * h / d);
    auto angle = [](QPointF pt, QPointF c) { return std::atan2(pt.y() - c.y(), pt.x() - c.x()); };
    auto arc = [&r](QPainterPath& path, QPointF c, double from, double to) {
        // Angles increase (clockwise on screen, y downwards) from `from` until `to`.
        double sweep = std::fmod(to - from, 2 * std::numbers::pi);
        // fmod keeps the sign of its input, so a span that crosses ±180° comes out negative; one
        // full turn makes it the short clockwise way. Qt counts angles counterclockwise, which is
        // why both values are negated below.
        if (sweep < 0) sweep += 2 * std::numbers::pi;
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        path.arcTo(box, -from * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
    };
    QPainterPath path(p0);
    arc(path, c1, angle(p0, c1), angle(p1, c1));
    arc(path, c2, angle(p1, c2), angle(p0, c2));
    path.closeSubpath();
    return path;
}

void drawEmblem(QPainter& p, QPointF offset, double scale, std::optional<KitAppearance> look) {
    p.save();
    p.translate(offset);
    p.scale(scale, scale);
    const QPainterPath stem = polylinePath({{{24, 38}, {24, 16.5}}});
    const QPainterPath left = lensPath({22.8, 31}, {11.89, 24.7}, 7.56);
    const QPainterPath right = lensPath({25.2, 24.6}, {37.41, 16.97}, 8.64);
    // The disc, cut away under the plant, drawn in a layer of its own.
    const double ratio = 4;
    // Four pixels for each point, 192 × 168 in all: the emblem is enlarged up to 1.7 times, which
    // on a screen of double density needs 3.4 before the view's own scaling.
    QImage layer(QSize(48, 42) * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        l.scale(ratio, ratio);
        QPainterPath disc;
        // The upper half of a circle around (24, 38) with radius 19.5. It starts at the left end,
        // 180°, and the negative sweep runs clockwise over the top to (43.5, 38), where closing
        // draws the flat base.
        disc.moveTo(4.5, 38);
        disc.arcTo(QRectF(4.5, 18.5, 39, 39), 180, -180);
        disc.closeSubpath();
        QLinearGradient warm(0, 18.5, 0, 38);
        warm.setColorAt(0, QColor(0xFF, 0xD0, 0x8A));
        warm.setColorAt(0.55, QColor(0xFF, 0x8A, 0x3D));
        warm.setColorAt(1, QColor(0xE2, 0x58, 0x1F));
        l.fillPath(disc, warm);
        // From here on painting erases. Done straight on `p`, this would also cut through whatever
        // lies behind the emblem, hence the layer. The cuts are wider than the plant drawn later:
        // (5.6 − 3.4) / 2 = 1.1 on each side of the stem, and 2.2 / 2 = 1.1 around the leaves,
        // which leaves an even gap.
        l.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        l.strokePath(stem, QPen(Qt::black, 5.6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        for (const QPainterPath* leaf : {&left, &right}) {
            l.fillPath(*leaf, Qt::black);
            l.strokePath(*leaf, QPen(Qt::black, 2.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        }
    }
    // The inner painter has ended with its block, so the layer is complete and free to be read.
    p.drawImage(QRectF(0, 0, 48, 42), layer);
    const QColor ink = token(TWColorToken::setupText1, look);
    p.strokePath(stem, QPen(ink, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    p.fillPath(left, ink);
    p.fillPath(right, ink);
    p.fillPath(rounded(3, 38.9, 42, 2.6, 1.3), ink);
    p.restore();
}

QPainterPath ringPath() {
    QPainterPath ring;
    const QRectF box(110 - 44, 52 - 44, 88, 88);
    // 300° to 600°, angles growing clockwise on screen (y down): Qt counts the other way.
    ring.arcMoveTo(box, -300);
    // Leaves a gap of 60° at the top, from (88, 13.9), where the arc ends, to (132, 13.9), where
    // it starts.
    ring.arcTo(box, -300, -300);
    // The tip lies 5 points beyond the arc's end along its tangent (0.866, −0.5): 88 + 4.33 =
    // 92.33 and 13.9 − 2.5 = 11.4. Changing the box or the sweep means working out both the tip
    // and the direction again.
    const QPointF tip(92.3301270189222, 11.394882233484694);
    const auto [a, b] = arrowHeadPoints(tip, {0.8660254037844387, -0.5}, 9, 35);
    ring.moveTo(a);
    ring.lineTo(tip);
    ring.lineTo(b);
    return ring;
}

// Placed by its centre, unlike rounded, which takes the top left corner.
void box(QPainter& p, double cx, double cy, double w, double h, double r, const QBrush& fill) {
    p.fillPath(rounded(cx - w / 2, cy - h / 2, w, h, r), fill);
}

// The finished iMac (with its warm screen and two windows) or the colour app's (pink edge glow).
void detailedIMac(QPainter& p, bool done) {
    // Painted from back to front: the dark body first, then the screen, and after it the chin,
    // whose square band covers the body's rounded lower corners.
    box(p, 110, 48, 132, 84, 7, QColor(0x16, 0x12, 0x0F));
    const QRectF screen(110 - 60, 45 - 33, 120, 66);
    if (done) {
        QLinearGradient warm(screen.topLeft(), screen.bottomLeft());
        warm.setColorAt(0, QColor(0x2A, 0x16, 0x10));
        warm.setColorAt(0.55, QColor(0x9E, 0x3F, 0x24));
        warm.setColorAt(0.85, QColor(0xF0, 0x7A, 0x3A));
        warm.setColorAt(1, QColor(0xFF, 0xC0, 0x7A));
        box(p, 110, 45, 120, 66, 2, warm);
        box(p, 89, 40, 50, 32, 2, QColor(0xFF, 0xF9, 0xF1));
        box(p, 130, 51, 52, 30, 2, QColor(0xFF, 0xF4, 0xE6));
    } else {
        const QPainterPath shape = roundedPath(screen, 2);
        p.fillPath(shape, QColor(0xF3, 0xED, 0xE4));
        // An elliptical glow: clear to 55 % of the way out, pink at the edges.
        p.save();
        // The glow is painted as a plain rectangle, so the clip is what keeps it inside the
        // screen's rounded corners.
        p.setClipPath(shape);
        p.translate(screen.center());
        p.scale(screen.width() / 2, screen.height() / 2);
        // The painter is scaled so that the screen runs from −1 to 1 both ways, which turns the
        // round gradient into an ellipse. Radius 0.7 reaches 42 points sideways and 23.1 up or
        // down; past it the last colour simply continues to the edge.
        QRadialGradient glow(QPointF(0, 0), 0.7);
        glow.setColorAt(0.55, QColor(0xF0, 0x6F, 0xA8, 0));
        glow.setColorAt(1, QColor(0xF0, 0x6F, 0xA8, static_cast<int>(0.85 * 255 + 0.5)));
        p.fillRect(QRectF(-1, -1, 2, 2), glow);
        p.restore();
    }
    p.fillRect(QRectF(110 - 66, 85 - 7, 132, 14), QColor(0xD8, 0xD1, 0xC6));
    QPainterPath stand = polylinePath({{{98, 92}, {95, 110}, {125, 110}, {122, 92}}});
    stand.closeSubpath();
    p.fillPath(stand, QColor(0xCF, 0xC8, 0xBD));
    box(p, 110, 112, 44, 4, 2, QColor(0xBD, 0xB5, 0xA9));
}

QPainterPath pickWindowsPath(const std::string& mode) {
    QPainterPath path;
    // The mode is compared by its exact text, so any other string, "iMac only" among them, gets
    // just the large window on the right screen. Mirror draws the same window twice at nearly the
    // same proportions, 48 × 26 and 82 × 44; Extend draws two different ones.
    if (mode == "Extend") {
        path.addPath(rounded(22, 48, 30, 18, 2));
        path.addPath(rounded(132, 22, 46, 28, 2));
    } else if (mode == "Mirror") {
        path.addPath(rounded(22, 48, 48, 26, 2));
        path.addPath(rounded(114, 18, 82, 44, 2));
    } else {
        path.addPath(rounded(114, 18, 82, 44, 2));
    }
    return path;
}

void overlay(QPainter& p, const SetupIllustrationKind& k, std::optional<KitAppearance> look) {
    const QColor ink = token(TWColorToken::setupText1, look);
    const QColor green = token(TWColorToken::ok, look);
    const QColor red = token(TWColorToken::bad, look);
    const QColor orange(0xE2, 0x58, 0x1F);
    switch (k.kind) {
        case Case::recording:
            if (k.flag) {
                dot(p, {110, 50}, 36, green);
                check(p, {{101, 50}, {107, 56}, {119, 43}}, 3.4);
            } else {
                dot(p, {110, 50}, 30, orange);
                QColor pale = orange;
                pale.setAlphaF(0.35);
                QPainterPath ring;
                ring.addEllipse(QPointF(110, 50), 22, 22);
                p.strokePath(ring, QPen(pale, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            }
            break;
        case Case::cable: {
            QPainterPath cable({76, 74});
            cable.cubicTo({100, 74}, {104, 98}, {128, 98});
            cable.cubicTo({152, 98}, {150, 86}, {150, 80});
            // `bad` wins over `connected`, here and in the badge below, so a cable with both set
            // is red.
            const QColor colour = k.bad ? red : k.connected ? green : token(TWColorToken::setupText3, look);
            // Round caps lengthen each dash by half the pen width at both ends: with width 4, a
            // dash of 2 and a gap of 8 look like 6 drawn and 4 clear.
            QPen pen(colour, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setMiterLimit(10);
            // Dash lengths are points: Qt counts them in pen widths.
            if (!k.connected && !k.bad) pen.setDashPattern({2.0 / 4, 8.0 / 4});
            p.strokePath(cable, pen);
            if (k.connected || k.bad) {
                dot(p, {112, 92}, 22, k.bad ? red : green);
                if (k.bad) {
                    // An exclamation mark: the second line is only 0.5 long, and its round caps
                    // make it the dot.
                    QPainterPath mark = polylinePath({{{112, 86}, {112, 93}}, {{112, 97.5}, {112, 98}}});
                    p.strokePath(mark, QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
                } else {
                    check(p, {{106, 92}, {110, 96}, {118, 88}}, 2.6);
                }
            }
            break;
        }
        case Case::pick: {
            // Painted over the finished left screen to black it out in ink. It must repeat that
            // screen's rectangle from devicePath, or the outline would show beside it.
            if (k.mode == "iMac only") p.fillPath(rounded(14, 40, 64, 42, 5), ink);
            const QPainterPath windows = pickWindowsPath(k.mode);
            p.fillPath(windows, token(TWColorToken::setupWindow, look));
            p.strokePath(windows, QPen(ink, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            if (k.mode == "Extend")
                p.strokePath(polylinePath({{{84, 50}, {98, 50}}, {{93, 45}, {98, 50}, {93, 55}}}), roundPen(ink, 2.4));
            break;
        }
        case Case::keyboard:
            if (k.flag) {
                dot(p, {186, 34}, 30, green);
                check(p, {{178, 34}, {183, 39}, {194, 28}}, 3.2);
            }
            break;
        case Case::imac:
            if (k.flag) {
                dot(p, {110, 40}, 30, green);
                check(p, {{102, 40}, {107, 45}, {118, 34}}, 3.2);
            }
            break;
        case Case::paired:
            // This kind reads no flag: the badge with its check is always drawn.
            dot(p, {138, 86}, 28, green);
            check(p, {{131, 86}, {136, 91}, {145, 81}}, 3);
            break;
        case Case::welcome: drawEmblem(p, {70, 10}, 1.7, look); break;
        case Case::restart:
            // The offset puts the emblem's point (24, 29), halfway between the stem's top and the
            // ground line's lower edge, on the ring's centre: 75.2 + 24 × 1.45 = 110 and 9.95 + 29
            // × 1.45 = 52.
            drawEmblem(p, {75.2, 9.95}, 1.45, look);
            p.strokePath(ringPath(), artPen(token(TWColorToken::setupText3, look)));
            break;
        case Case::halvane: detailedIMac(p, false); break;
        case Case::done: detailedIMac(p, true); break;
    }
}

}  // namespace

QPainterPath polylinePath(const Lines& polylines) {
    QPainterPath path;
    for (const auto& line : polylines) {
        // An empty line has no front to move to. The others each start a subpath of their own, so
        // no stroke joins one line to the next.
        if (line.empty()) continue;
        path.moveTo(line.front());
        for (size_t i = 1; i < line.size(); ++i) path.lineTo(line[i]);
    }
    return path;
}

std::pair<QPointF, QPointF> arrowHeadPoints(QPointF tip, QPointF direction, double length, double angleDegrees) {
    const double n = std::hypot(direction.x(), direction.y());
    // Written as a negated test so that a direction with NaN in it is caught along with the zero
    // one, before the division.
    if (!(n > 0)) return {tip, tip};
    // Points back from the tip; the barbs are this vector turned by plus and minus the angle. With
    // tip (10, 0), direction (1, 0), length 10 and 60° they end at (5, −8.66) and (5, 8.66).
    const QPointF u = -direction / n;
    auto barb = [&](double degrees) {
        const double t = degrees * std::numbers::pi / 180;
        return tip + length * QPointF(u.x() * std::cos(t) - u.y() * std::sin(t), u.x() * std::sin(t) + u.y() * std::cos(t));
    };
    return {barb(angleDegrees), barb(-angleDegrees)};
}

QColor screenFill(std::optional<KitAppearance> appearance) {
    return appearance && isDarkAppearance(*appearance) ? QColor(0x2E, 0x28, 0x23) : QColor(0xEF, 0xE9, 0xE0);
}

QPainterPath devicePath(const SetupIllustrationKind& k) {
    QPainterPath path;
    switch (k.kind) {
        case Case::imac: path.addPath(rounded(54, 12, 112, 70, 7)); break;
        case Case::recording: path.addPath(rounded(56, 14, 108, 72, 8)); break;
        case Case::keyboard:
            path.addPath(rounded(28, 40, 122, 54, 8));
            // The mouse: a radius of 15 is half its width of 30, so both ends are full half
            // circles.
            path.addPath(rounded(164, 40, 30, 54, 15));
            break;
        case Case::cable:
            path.addPath(rounded(8, 34, 62, 40, 5));
            path.addPath(rounded(142, 18, 72, 50, 5));
            break;
        case Case::pick:
            path.addPath(rounded(14, 40, 64, 42, 5));
            path.addPath(rounded(104, 10, 102, 66, 6));
            break;
        case Case::paired: path.addPath(rounded(82, 44, 56, 44, 8)); break;
        // No outline for these: filling and stroking an empty path draws nothing, and overlay
        // supplies the whole picture.
        case Case::welcome:
        case Case::restart:
        case Case::halvane:
        case Case::done: break;
    }
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath detailPath(const SetupIllustrationKind& k) {
    switch (k.kind) {
        case Case::imac:
            return polylinePath({{{54, 70}, {166, 70}}, {{100, 82}, {96, 104}, {124, 104}, {120, 82}}, {{90, 106}, {130, 106}}});
        case Case::recording: return polylinePath({{{94, 104}, {126, 104}}, {{110, 86}, {110, 104}}});
        case Case::keyboard: {
            Lines lines{{{58, 82}, {120, 82}}, {{179, 48}, {179, 60}}};
            // Two rows of keys, each key a stroke 4 long at a step of 14. Both bounds are
            // included: seven keys from 44 to 128 above, six from 48 to 118 below, shifted by 4
            // against the first row.
            for (double x = 44; x <= 128; x += 14) lines.push_back({{x, 56}, {x + 4, 56}});
            for (double x = 48; x <= 118; x += 14) lines.push_back({{x, 70}, {x + 4, 70}});
            return polylinePath(lines);
        }
        case Case::cable:
            return polylinePath({{{2, 80}, {76, 80}},
                                 {{142, 60}, {214, 60}},
                                 {{174, 68}, {171, 84}, {185, 84}, {182, 68}},
                                 {{168, 86}, {188, 86}}});
        case Case::pick:
            return polylinePath({{{8, 88}, {84, 88}},
                                 {{104, 66}, {206, 66}},
                                 {{150, 76}, {147, 94}, {163, 94}, {160, 76}},
                                 {{144, 96}, {166, 96}}});
        case Case::paired: {
            // The shackle's legs stand 32 apart and end at y = 44 on the lock body's upper edge.
            // Control points at 10.7 lift the curve to about y = 16, close to a half circle of
            // radius 16.
            QPainterPath shackle({94, 44});
            shackle.lineTo(94, 32);
            shackle.cubicTo({94, 10.7}, {126, 10.7}, {126, 32});
            shackle.lineTo(126, 44);
            return shackle;
        }
        case Case::welcome:
        case Case::restart:
        case Case::halvane:
        case Case::done: break;
    }
    return {};
}

void paint(QPainter& p, const SetupIllustrationKind& kind, std::optional<KitAppearance> appearance) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = token(TWColorToken::setupText1, appearance);
    const QPainterPath device = devicePath(kind);
    // Filled before stroking: the other way round, the paper would cover the inner half of the 3
    // wide outline.
    p.fillPath(device, screenFill(appearance));
    p.strokePath(device, artPen(ink));
    p.strokePath(detailPath(kind), artPen(ink));
    overlay(p, kind, appearance);
    p.restore();
}

}  // namespace tarnwick::SetupIllustration

namespace tarnwick {

SetupIllustrationView::SetupIllustrationView(SetupIllustrationKind kind, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)) {
    hideFromReaders(this);  // a drawing without words
    setObjectName("setup.illustration");
    // Clicks on the art go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize SetupIllustrationView::sizeHint() const {
    return {static_cast<int>(SetupIllustration::kWidth), static_cast<int>(SetupIllustration::kHeight)};
}

void SetupIllustrationView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The smaller ratio keeps the whole drawing visible and undistorted, and the rest is split
    // evenly. A widget of 440 × 120 gives min(2, 1) = 1 and a left margin of (440 − 220) / 2 =
    // 110.
    const double scale = std::min(width() / SetupIllustration::kWidth, height() / SetupIllustration::kHeight);
    p.translate((width() - SetupIllustration::kWidth * scale) / 2, (height() - SetupIllustration::kHeight * scale) / 2);
    p.scale(scale, scale);
    SetupIllustration::paint(p, kind_, MotionWindow::contextOf(this).appearance);
}

}  // namespace tarnwick
