#pragma once
// The garden renderer's plant and moon: the soil's roots and germinating seed,
// the tree with its night glow, moonlit rim and snow, and the moon's lit shape
// for a phase. Painted in the painter's present coordinates.

#include <QPointF>

class QPainter;

namespace tarnwick::GardenPlantPainter {

struct Tree {
    double growth = 0;
    double wilt = 0;   // 0...1
    double frost = 0;  // snow on the crown, 0...1
    double dark = 0;   // k
    double lean = 0;   // degrees
    double glowBlur = 0;
};

// In soil units, y down from the plant's origin.
void drawSoil(QPainter& painter, double growth, double dark);
// In scene units from the plant's origin, y down; the tree stands upward.
void drawTree(QPainter& painter, const Tree& tree);
void drawMoon(QPainter& painter, QPointF centre, double radius, double phase);

}  // namespace tarnwick::GardenPlantPainter
