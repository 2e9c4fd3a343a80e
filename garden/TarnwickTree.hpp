#pragma once
// The growth scale: one number from 0 to 7 read from hours of light through one
// fixed table, in both directions. And the plant that growth draws: the shape
// above ground (trunk, limbs, crown lobes, leaves, the young plant's mound and
// seed) and the soil below it (the germinating seed, its threads, the roots).
// Nothing in the plant is random: fixed tables of parts each show once the
// growth passes their birth value. Pure functions, any thread.
//
// Tree units: one unit is one point of the 230 × 116 scene before the
// renderer's growth scale. In a Shape the origin is the foot of the trunk, y
// up; in a Soil, y grows downward from the ground line.

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarnwick {

struct TarnwickTree {
    using Point = std::pair<double, double>;

    // Hours of light to growth.
    static constexpr std::array<Point, 8> hoursToGrowth{{
        {0, 0}, {3, 1}, {30, 2}, {150, 3}, {500, 4}, {1500, 5}, {4000, 6}, {10000, 7}}};

    // The straight-line reading of a non-empty table sorted by ascending x; the
    // first y at or below the first x, the last y beyond the last x.
    static double piecewiseLinear(std::span<const Point> table, double x);
    // Growth for hours of light; negative and NaN hours count as 0.
    static double growthForHours(double hours);
    // Hours of light for a growth, clamped to 0...7 first (NaN counts as 0).
    static double hoursForGrowth(double growth);

    // ---- the plant's geometry
    struct Vec {
        double x = 0;
        double y = 0;
        bool operator==(const Vec&) const = default;
    };
    struct Seed {
        double x = 0, y = 0, rx = 0, ry = 0;
        double turn = 0;  // degrees
        double k = 0;     // size and visibility, 0...1
        bool operator==(const Seed&) const = default;
    };
    struct Mound {
        double rx = 0, ry = 0;
        bool operator==(const Mound&) const = default;
    };
    struct Lobe {
        double x = 0, y = 0, r = 0;
        bool main = false;  // a crown's main lobe, not a bud
        bool operator==(const Lobe&) const = default;
    };
    struct Leaf {
        Vec from, c1, tip, c2;
        bool operator==(const Leaf&) const = default;
    };
    using Polygon = std::vector<Vec>;
    struct Shape {
        Polygon trunk;
        std::vector<Polygon> limbs;
        std::vector<Lobe> lobes;
        std::vector<Leaf> leaves;
        std::optional<Mound> mound;
        std::optional<Seed> seed;
        double top = 0;  // highest point of the crown
        bool operator==(const Shape&) const = default;
    };
    struct Soil {
        std::optional<Seed> seed;
        std::vector<Polygon> threads;
        double young = 0;  // how much of the germinating seed shows
        std::vector<Polygon> roots;
        double rootsK = 0;  // how much of the roots shows
        bool operator==(const Soil&) const = default;
    };

    // A closed outline as drawing steps; circles and ellipses are four cubic arcs.
    struct PathStep {
        enum class Kind { move, line, quad, cubic, close };
        Kind kind = Kind::move;
        std::array<Vec, 3> p{};  // move/line: p[0]; quad: control p[0], end p[1]; cubic: p[0], p[1], end p[2]
    };
    using Path = std::vector<PathStep>;

    // `bare` leaves out the mound and the seed (the garden draws the seed from the soil).
    static Shape shape(bool bare, double growth, double wilt);
    static Soil soil(double growth);
    // Trunk and limb polygons (empty ones skipped), leaves, lobes, mound, seed.
    static std::vector<Path> paths(const Shape& shape);
    // The trunk, limbs, leaves, mound and seed; and the lobes alone.
    static std::vector<Path> woodPaths(const Shape& shape);
    static std::vector<Path> lobePaths(const Shape& shape);
    // The soil seed's ellipse, turned by +turn degrees.
    static std::optional<Path> seedPath(const std::optional<Seed>& seed);
    // The point at u on a cubic Bezier; needs at least four control points.
    static Vec bezierPoint(std::span<const Vec> points, double u);
};

}  // namespace tarnwick
