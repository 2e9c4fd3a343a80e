#pragma once
// The garden renderer's plant and moon: the soil's roots and germinating seed,
// the tree with its night glow, moonlit rim and snow, and the moon's lit shape
// for a phase. Painted in the painter's present coordinates.

#include <QPointF>

#include "garden/qt/GardenFrameCache.hpp"

class QImage;
class QPainter;
class QTransform;

namespace tarnwick::GardenPlantPainter {

struct Tree {
    double growth = 0;
    double wilt = 0;   // 0...1
    double frost = 0;  // snow on the crown, 0...1
    double dark = 0;   // k
    double lean = 0;   // degrees
    double glowBlur = 0;
};

// In soil units, y down from the plant's origin; the outlines are kept in
// `cache` while the growth and the painter's transform stay.
void drawSoil(QPainter& painter, double growth, double dark, GardenFrameCache::Soil& cache);
// Into `image` at `opacity`, in scene units from the plant's origin, y down,
// under `toDevice` (a move and an even scale); the tree stands upward. The
// upright tree is kept in `cache` while all but its lean stays.
void drawTree(QImage& image, const QTransform& toDevice, double opacity, const Tree& tree,
              GardenFrameCache::Tree& cache);
void drawMoon(QPainter& painter, QPointF centre, double radius, double phase);

}  // namespace tarnwick::GardenPlantPainter
