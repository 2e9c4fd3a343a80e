// The plant's shapes as closed outlines for drawing.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "garden/TarnwickTree.hpp"

namespace tarnwick {
namespace {

using Vec = TarnwickTree::Vec;
using Path = TarnwickTree::Path;
using Kind = TarnwickTree::PathStep::Kind;

// The handle length of a quarter circle drawn as one cubic arc.
constexpr double kQuarter = 0.5522847498307936;

struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a·x + c·y + tx, y' = b·x + d·y + ty
    Vec operator()(Vec p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
};

void step(Path& path, Kind kind, Vec p0 = {}, Vec p1 = {}, Vec p2 = {}) { path.push_back({kind, {p0, p1, p2}}); }

// The unit circle from angle 0 through -π/2, mapped by `m`. Clockwise in y-up
// units, as every other outline of the plant (ribbons run out on their left
// and back on their right), so that one path of them all fills their union.
Path ellipse(const Affine& m) {
    Path path;
    static constexpr Vec corners[] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    step(path, Kind::move, m(corners[0]));
    for (int i = 0; i < 4; ++i) {
        const Vec a = corners[i], b = corners[i + 1];
        step(path, Kind::cubic, m({a.x + kQuarter * a.y, a.y - kQuarter * a.x}),
             m({b.x - kQuarter * b.y, b.y + kQuarter * b.x}), m(b));
    }
    step(path, Kind::close);
    return path;
}

// An ellipse of radii (rx, ry) turned by `degrees` about its centre at (x, y).
Path turnedEllipse(double x, double y, double rx, double ry, double degrees) {
    const double t = degrees * std::numbers::pi / 180;
    const double cs = std::cos(t), sn = std::sin(t);
    return ellipse({cs * rx, sn * rx, -sn * ry, cs * ry, x, y});
}

Path polygon(const TarnwickTree::Polygon& points) {
    Path path;
    step(path, Kind::move, points.front());
    for (size_t i = 1; i < points.size(); ++i) step(path, Kind::line, points[i]);
    step(path, Kind::close);
    return path;
}

Path leafPath(const TarnwickTree::Leaf& leaf) {
    Path path;
    step(path, Kind::move, leaf.from);
    step(path, Kind::quad, leaf.c1, leaf.tip);
    step(path, Kind::quad, leaf.c2, leaf.from);
    step(path, Kind::close);
    return path;
}

// The half ellipse above the ground: from (-rx, 0) over the top to (rx, 0).
Path moundPath(const TarnwickTree::Mound& mound) {
    const Affine m{mound.rx, 0, 0, mound.ry, 0, 0};
    Path path;
    step(path, Kind::move, m({-1, 0}));
    step(path, Kind::cubic, m({-1, kQuarter}), m({-kQuarter, 1}), m({0, 1}));
    step(path, Kind::cubic, m({kQuarter, 1}), m({1, kQuarter}), m({1, 0}));
    step(path, Kind::close);
    return path;
}

}  // namespace

std::vector<TarnwickTree::Path> TarnwickTree::woodPaths(const Shape& shape) {
    std::vector<Path> out;
    if (!shape.trunk.empty()) out.push_back(polygon(shape.trunk));
    for (const auto& limb : shape.limbs) {
        if (!limb.empty()) out.push_back(polygon(limb));
    }
    for (const auto& leaf : shape.leaves) out.push_back(leafPath(leaf));
    if (shape.mound) out.push_back(moundPath(*shape.mound));
    if (const auto& s = shape.seed; s && s->k > 0.02) out.push_back(turnedEllipse(s->x, s->y, s->rx * s->k, s->ry * s->k, -s->turn));
    return out;
}

std::vector<TarnwickTree::Path> TarnwickTree::lobePaths(const Shape& shape) {
    std::vector<Path> out;
    out.reserve(shape.lobes.size());
    for (const auto& lobe : shape.lobes) out.push_back(ellipse({lobe.r, 0, 0, lobe.r, lobe.x, lobe.y}));
    return out;
}

std::vector<TarnwickTree::Path> TarnwickTree::paths(const Shape& shape) {
    std::vector<Path> wood = woodPaths(shape);
    std::vector<Path> lobes = lobePaths(shape);
    // Trunk, limbs and leaves come before the lobes; mound and seed after them.
    const size_t head = (shape.trunk.empty() ? 0 : 1) +
                        size_t(std::count_if(shape.limbs.begin(), shape.limbs.end(), [](const auto& l) { return !l.empty(); })) +
                        shape.leaves.size();
    std::vector<Path> out(wood.begin(), wood.begin() + long(head));
    out.insert(out.end(), lobes.begin(), lobes.end());
    out.insert(out.end(), wood.begin() + long(head), wood.end());
    return out;
}

std::optional<TarnwickTree::Path> TarnwickTree::seedPath(const std::optional<Seed>& s) {
    if (!s) return std::nullopt;
    return turnedEllipse(s->x, s->y, s->rx * s->k, s->ry * s->k, s->turn);
}

}  // namespace tarnwick
