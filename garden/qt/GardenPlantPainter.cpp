#include "garden/qt/GardenPlantPainter.hpp"

#include <QImage>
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

// Paints a path at an opacity. The path is the union of its parts, so this
// equals a transparency layer holding one opaque fill.
void fillAt(QPainter& painter, const QPainterPath& devicePath, const QColor& c, double opacity) {
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    painter.fillPath(devicePath, c);
    painter.restore();
}

// The union of `parts` in device pixels under the painter's transform. Qt's
// antialiased fill of many overlapping parts is slow; of their union, fast.
QPainterPath deviceUnion(const QTransform& transform, const std::vector<QPainterPath>& parts) {
    return transform.map(GardenPaint::united(parts)).simplified();
}

void drawSoil(QPainter& painter, double growth, double dark, GardenFrameCache::Soil& cache) {
    const QTransform toDevice = painter.transform();
    const GardenFrameCache::SoilKey key{growth, toDevice};
    if (cache.key != key) {
        const TarnwickTree::Soil soil = TarnwickTree::soil(growth);
        cache.roots = soil.roots.empty() ? QPainterPath() : deviceUnion(toDevice, qtPolygons(soil.roots));
        cache.seed = QPainterPath();
        if (soil.seed) {
            auto parts = qtPolygons(soil.threads);
            if (auto seed = TarnwickTree::seedPath(soil.seed)) parts.push_back(GardenPaint::toQt(*seed));
            cache.seed = deviceUnion(toDevice, parts);
        }
        cache.rootsK = soil.rootsK;
        cache.young = soil.seed ? soil.young : 0;
        cache.key = key;
    }
    const double d = clamp01(dark);
    const QColor c = color({round(255 - 25 * d), round(196 + 28 * d), round(120 + 94 * d)});
    const double rootsOpacity = (0.5 - 0.12 * d) * cache.rootsK;
    painter.save();
    painter.resetTransform();
    if (rootsOpacity > 0.001 && !cache.roots.isEmpty()) fillAt(painter, cache.roots, c, rootsOpacity);
    if (cache.young > 0.001) fillAt(painter, cache.seed, c, cache.young);
    painter.restore();
}

// Fills each part on its own, opaque: overlaps never show.
void fillParts(QPainter& painter, const std::vector<QPainterPath>& parts, const QColor& c) {
    for (const auto& part : parts) painter.fillPath(part, c);
}

namespace {

// The tree standing upright under `toDevice` (a move and an even scale), its
// glow under it, on a transparent image over the pixels it covers. Rows outside
// a `device`-sized picture never show; columns may come in with the sway.
GardenFrameCache::Tree upright(const QTransform& toDevice, QSize device, const Tree& tree) {
    GardenFrameCache::Tree out;
    const TarnwickTree::Shape shape = TarnwickTree::shape(true, tree.growth, tree.wilt);
    const auto wood = qtPaths(TarnwickTree::woodPaths(shape));
    const auto lobes = qtPaths(TarnwickTree::lobePaths(shape));
    if (wood.empty() && lobes.empty()) return out;
    auto all = wood;
    all.insert(all.end(), lobes.begin(), lobes.end());
    const double q = 0.6 * GardenSim::drawScale(tree.growth);
    const double h = clamp01(tree.dark);
    const bool snowy = !lobes.empty() && tree.frost > 0.001;
    // Tree units, y up; the rim and the snow sit a little off the outline.
    const QRectF treeBounds = GardenPaint::boundsOf(all).adjusted(-1, -1, 3, 3);
    const QRectF bounds = QTransform::fromScale(q, -q).mapRect(treeBounds);
    std::optional<GardenPaint::Shadow> glow;
    if (h > 0.001) glow = GardenPaint::Shadow{1.3 * tree.glowBlur, color({230, 224, 214}, std::min(0.5 * h, 1.0))};
    const double margin = glow ? std::ceil(1.5 * glow->blur) + 2 : 2;
    const QRect area = toDevice.mapRect(bounds).adjusted(-margin, -margin, margin, margin).toAlignedRect() &
                       QRect(-device.width(), 0, 3 * device.width(), device.height());
    if (area.isEmpty()) return out;
    out.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    out.image.fill(Qt::transparent);
    out.at = area.topLeft();
    {
        QPainter p(&out.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        // The glow's source is the tree's alpha: the silhouette and its rim.
        if (glow) {
            GardenPaint::shadow(p, bounds, *glow, [&](QPainter& s) {
                s.scale(q, -q);
                fillParts(s, all, Qt::black);
                s.translate(0.9, 0.8);
                s.setOpacity(std::min(0.85 * h, 1.0));
                fillParts(s, all, Qt::black);
            });
        }
        // The moonlit rim and the snow each fill their parts in a layer of their
        // own, so that the parts' overlaps do not show; then the opaque silhouette.
        p.scale(q, -q);
        if (h > 0.001) {
            p.save();
            p.translate(0.9, 0.8);
            GardenPaint::layer(p, treeBounds, std::min(0.85 * h, 1.0), std::nullopt,
                               [&](QPainter& r) { fillParts(r, all, color({230, 224, 214})); });
            p.restore();
        }
        if (snowy) {
            p.save();
            p.translate(0, 2.2);
            GardenPaint::layer(p, treeBounds, std::min(tree.frost, 1.0), std::nullopt,
                               [&](QPainter& s) { fillParts(s, lobes, color({250, 246, 238})); });
            p.restore();
        }
        fillParts(p, all, color({round(42 - 31 * h), round(34 - 25 * h), round(27 - 20 * h)}));
    }
    return out;
}

}  // namespace

void drawTree(QImage& image, const QTransform& toDevice, double opacity, const Tree& tree,
              GardenFrameCache::Tree& cache) {
    const GardenFrameCache::TreeKey key{tree.growth, tree.wilt,     tree.frost,     clamp01(tree.dark),
                                        tree.glowBlur, toDevice,  image.width(), image.height()};
    if (cache.key != key) {
        cache = upright(toDevice, image.size(), tree);
        cache.key = key;
    }
    if (cache.image.isNull()) return;
    // The lean shears the upright tree about its origin; under an even scale
    // the shear in tree units is the same shear in pixels. The opacity fades
    // the whole tree as one layer, its parts never showing through each other.
    const double limit = GardenSim::leanLimit(tree.growth);
    const double lean = std::clamp(tree.lean, -limit, limit);
    GardenPaint::blendSheared(image, cache.image, cache.at, toDevice.map(QPointF(0, 0)).y(),
                              -std::tan(lean * std::numbers::pi / 180), opacity);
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
