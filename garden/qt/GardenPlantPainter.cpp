#include "garden/qt/GardenPlantPainter.hpp"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "garden/GardenSim.hpp"
#include "garden/TarnwickTree.hpp"
#include "garden/qt/GardenLayer.hpp"

namespace tarnwick::GardenPlantPainter {
namespace {

using GardenPaint::color;
using Rgb = GardenRenderer::Rgb;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
int round(double v) { return int(std::round(v)); }

std::vector<QPainterPath> qtPaths(const std::vector<TarnwickTree::Path>& paths) {
    std::vector<QPainterPath> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(GardenPaint::toQt(p));
    return out;
}

std::vector<QPainterPath> qtPolygons(const std::vector<TarnwickTree::Polygon>& polygons) {
    std::vector<QPainterPath> out;
    out.reserve(polygons.size());
    for (const auto& p : polygons) out.push_back(GardenPaint::toQt(p));
    return out;
}

}  // namespace

void drawSoil(QPainter& painter, double growth, double dark) {
    const TarnwickTree::Soil soil = TarnwickTree::soil(growth);
    const double d = clamp01(dark);
    const QColor c = color({round(255 - 25 * d), round(196 + 28 * d), round(120 + 94 * d)});
    const double rootsOpacity = (0.5 - 0.12 * d) * soil.rootsK;
    if (rootsOpacity > 0.001 && !soil.roots.empty()) {
        const auto roots = qtPolygons(soil.roots);
        GardenPaint::layer(painter, GardenPaint::boundsOf(roots), rootsOpacity, std::nullopt,
                           [&](QPainter& p) { GardenPaint::fillEach(p, roots, c); });
    }
    if (soil.seed && soil.young > 0.001) {
        auto parts = qtPolygons(soil.threads);
        if (auto seed = TarnwickTree::seedPath(soil.seed)) parts.push_back(GardenPaint::toQt(*seed));
        GardenPaint::layer(painter, GardenPaint::boundsOf(parts), soil.young, std::nullopt,
                           [&](QPainter& p) { GardenPaint::fillEach(p, parts, c); });
    }
}

void drawTree(QPainter& painter, const Tree& tree) {
    const TarnwickTree::Shape shape = TarnwickTree::shape(true, tree.growth, tree.wilt);
    const auto wood = qtPaths(TarnwickTree::woodPaths(shape));
    const auto lobes = qtPaths(TarnwickTree::lobePaths(shape));
    if (wood.empty() && lobes.empty()) return;
    auto all = wood;
    all.insert(all.end(), lobes.begin(), lobes.end());
    const double q = 0.6 * GardenSim::drawScale(tree.growth);
    const double h = clamp01(tree.dark);
    const double limit = GardenSim::leanLimit(tree.growth);
    const double lean = std::clamp(tree.lean, -limit, limit);

    painter.save();
    painter.setTransform(QTransform(1, 0, -std::tan(lean * std::numbers::pi / 180), 1, 0, 0), true);
    std::optional<GardenPaint::Shadow> glow;
    if (h > 0.001) glow = GardenPaint::Shadow{1.3 * tree.glowBlur, color({230, 224, 214}, std::min(0.5 * h, 1.0))};
    // Tree units, y up; the rim and the snow sit a little off the outline.
    const QRectF bounds = QTransform::fromScale(q, -q).mapRect(GardenPaint::boundsOf(all).adjusted(-1, -1, 3, 3));
    GardenPaint::layer(painter, bounds, 1, glow, [&](QPainter& p) {
        p.scale(q, -q);
        const QRectF treeBounds = GardenPaint::boundsOf(all).adjusted(-1, -1, 3, 3);
        if (h > 0.001) {
            p.save();
            p.translate(0.9, 0.8);
            GardenPaint::layer(p, treeBounds, std::min(0.85 * h, 1.0), std::nullopt,
                               [&](QPainter& r) { GardenPaint::fillEach(r, all, color({230, 224, 214})); });
            p.restore();
        }
        if (!lobes.empty() && tree.frost > 0.001) {
            p.save();
            p.translate(0, 2.2);
            GardenPaint::layer(p, treeBounds, std::min(tree.frost, 1.0), std::nullopt,
                               [&](QPainter& s) { GardenPaint::fillEach(s, lobes, color({250, 246, 238})); });
            p.restore();
        }
        GardenPaint::fillEach(p, all, color({round(42 - 31 * h), round(34 - 25 * h), round(27 - 20 * h)}));
    });
    painter.restore();
}

void drawMoon(QPainter& painter, QPointF centre, double r, double phase) {
    if (std::min(phase, 1 - phase) < 0.09) phase = phase < 0.5 ? 0.09 : 0.91;
    painter.save();
    painter.translate(centre);
    if (phase >= 0.5) painter.scale(-1, 1);
    const double c = std::cos(2 * std::numbers::pi * phase);
    const double rx = std::max(r * std::abs(c), 0.001);
    // Angles here are Qt's: counter-clockwise on screen, so the top is 90.
    QPainterPath lit;
    lit.moveTo(0, -r);
    lit.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 90, -180);
    lit.arcTo(QRectF(-rx, -r, 2 * rx, 2 * r), -90, c > 0 ? 180 : -180);
    lit.closeSubpath();
    const GardenPaint::Shadow halo{0.6 * r, color({245, 238, 224}, 0.55)};
    GardenPaint::layer(painter, lit.boundingRect(), 1, halo, [&](QPainter& p) {
        QRadialGradient light(QPointF(0, 0), r, QPointF(0.3 * r, -0.3 * r));
        light.setColorAt(0, color({251, 247, 238}));
        light.setColorAt(1, color({217, 209, 194}));
        p.fillPath(lit, light);
    });
    painter.restore();
}

}  // namespace tarnwick::GardenPlantPainter
