// The plant above ground and below it, built from fixed tables of parts.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "garden/GardenEasing.hpp"
#include "garden/TarnwickTree.hpp"

namespace tarnwick {
namespace {

using Vec = TarnwickTree::Vec;
using Polygon = TarnwickTree::Polygon;
using Table = std::span<const TarnwickTree::Point>;
constexpr double kPi = std::numbers::pi;

// s(clamp01((g - a) / d))
double reveal(double g, double a, double d) { return smooth(clamp01((g - a) / d)); }
double table(Table t, double x) { return TarnwickTree::piecewiseLinear(t, x); }
double radians(double degrees) { return degrees * kPi / 180; }

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }

// `t` is the place on the trunk as a fraction of its height; `d` and `k` are the tip and the
// curve's control point, both as offsets from that place; `w` holds the half widths at the start
// and at the tip. `born` is the growth at which the limb starts to show.
struct Limb {
    double t;
    Vec d, k, w;
    double born;
};
// Rows are addressed by index: crowns() names them 0 to 4, and the tips array that addLimbs fills
// has five slots. Reordering rows moves crowns to other limbs, and a sixth row needs both tips
// array types widened.
constexpr Limb kLimbs[] = {
    {0.5, {-27, 23}, {-13, 7}, {2.3, 0.9}, 3.5},  {0.55, {26, 19}, {12, 5}, {2.2, 0.9}, 3.7},
    {0.76, {-16, 23}, {-8, 9}, {1.5, 0.7}, 4.2},  {0.8, {17, 20}, {8, 8}, {1.5, 0.7}, 4.4},
    {0.42, {20, 11}, {9, 2}, {1.3, 0.6}, 5.2},
};

// `at` and `born` are read for trunk crowns alone; a crown on a limb takes its place and progress
// from that limb's tip. `buds` are angles in degrees around the crown's rim, and `gone` is the
// growth at which the crown starts to shrink again.
struct Crown {
    int limb;  // -1: on the trunk
    double at;
    Vec o;
    double r, born;
    std::optional<double> gone;
    std::vector<double> buds;
};
const std::vector<Crown>& crowns() {
    static const std::vector<Crown> table{
        {0, 0, {-1, 2}, 15.5, 0, std::nullopt, {200, 150, 245}},
        {1, 0, {2, 2}, 14.5, 0, std::nullopt, {-20, 30, -65}},
        {2, 0, {0, 1}, 15, 0, std::nullopt, {150, 105}},
        {3, 0, {1, 1}, 14.5, 0, std::nullopt, {30, 75}},
        {-1, 1.0, {0.5, 6}, 14, 2.9, std::nullopt, {90, 55, 125}},
        {-1, 0.8, {-8.5, 2}, 13.5, 2.9, std::nullopt, {215, 165, 120}},
        {-1, 0.88, {9, 3.5}, 12.5, 3.05, std::nullopt, {-35, 15, 60}},
        {4, 0, {-1, 3}, 6.6, 0, std::nullopt, {150, 75}},
        {4, 0, {6.5, 1.5}, 5.6, 0, std::nullopt, {-15, 50}},
        {-1, 0.7, {7, 0.5}, 10, 2.95, 4.3, {20, -40}},
        {-1, 0.6, {-6.5, 0}, 9.5, 3.05, 4.1, {160, 215}},
        {-1, 0.5, {5.5, 0}, 8, 3.2, 3.9, {10}},
    };
    return table;
}

// `at` is a fraction of the trunk's height and `angle` is in degrees from the +x axis, so values
// above 90 point left.
struct StemLeaf {
    double at, angle, length, width, born;
};
constexpr StemLeaf kStemLeaves[] = {
    {0.5, 152, 11, 3.6, 2.05}, {0.63, 30, 12, 3.9, 2.25}, {0.76, 146, 11, 3.6, 2.5}, {0.88, 36, 9.5, 3.2, 2.7}};

// With `on` at -1 the root starts at `at` along the main root and `t` is ignored; otherwise it
// starts at `t` along the curve of row `on`. `d` gives the other three control points, as offsets
// from the start.
struct Lateral {
    double at;
    int on;  // -1: on the main root
    double t;
    std::array<Vec, 3> d;
    double w, born;
};
// A parent row must stand before its children, since addRoots computes the curves in this order:
// the last two rows branch off rows 0 and 1.
constexpr Lateral kLaterals[] = {
    {0.11, -1, 0, {{{-6, 1.2}, {-13, 3.8}, {-19, 10.3}}}, 0.78, 1.6},
    {0.17, -1, 0, {{{5.6, 0.8}, {11.6, 3.4}, {17, 10}}}, 0.78, 2.0},
    {0.36, -1, 0, {{{-5.2, 1.4}, {-10.2, 5.4}, {-13.7, 12.9}}}, 0.7, 3.2},
    {0.42, -1, 0, {{{4.6, 1.4}, {9.1, 5.9}, {11.7, 13.4}}}, 0.7, 3.6},
    {0.6, -1, 0, {{{-3.1, 2}, {-6.1, 6}, {-7.6, 12}}}, 0.6, 4.6},
    {0.7, -1, 0, {{{3.2, 1.8}, {6.2, 5.5}, {7.6, 10.5}}}, 0.6, 5.0},
    {0, 0, 0.6, {{{-1.2, 3}, {-1.6, 6.5}, {-0.9, 10}}}, 0.45, 5.3},
    {0, 1, 0.6, {{{1.2, 2.8}, {1.9, 6.4}, {1.5, 9.6}}}, 0.45, 5.6},
};

// These tables are {growth, value} pairs in rising growth. Between knots the value is linear:
// growth 2.5 lies halfway from 16 to 30 and gives a height of 23.
constexpr TarnwickTree::Point kHeight[] = {{1, 0}, {1.25, 6}, {2, 16}, {3, 30}, {4, 44}, {5, 62}, {6, 80}, {7, 83}};
constexpr TarnwickTree::Point kBaseWidth[] = {{1, 0.8}, {2, 0.9}, {3, 1.25}, {4, 2.1}, {5, 3.4}, {6, 5.0}, {7, 6.2}};
constexpr TarnwickTree::Point kFlare[] = {{4, 0}, {5, 1}, {6, 3}, {7, 4.4}};
constexpr TarnwickTree::Point kCrownScale[] = {{3, 0.8}, {6, 1.0}, {7, 1.06}};
constexpr TarnwickTree::Point kRootThickness[] = {{1, 0.55}, {3, 0.8}, {5, 1.15}, {7, 1.4}};
constexpr TarnwickTree::Point kRootLength[] = {{1, 0.47}, {2, 0.55}, {3, 0.66}, {4, 0.78}, {5, 0.9}, {6, 1.0}};

// The plus side in order, then the minus side reversed. `centre(i)` and
// `halfWidth(i)` give sample i; `normal(i)` the direction along the curve there.
template <typename Centre, typename Along, typename Half>
Polygon ribbon(int samples, Centre centre, Along along, Half halfWidth) {
    // `plus` reserves twice the samples because the minus side is appended to it: 19 samples give
    // 38 points.
    Polygon plus, minus;
    plus.reserve(size_t(samples) * 2);
    minus.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const Vec c = centre(i);
        const Vec t = along(i);
        double len = std::hypot(t.x, t.y);
        // A zero direction would divide by zero. With length 1 the normal is zero too, and both
        // sides fall on the centre.
        if (len == 0) len = 1;
        // The direction turned a quarter to the left in y-up units: (1, 0) gives (0, 1).
        const Vec n{-t.y / len, t.x / len};
        const double h = halfWidth(i);
        plus.push_back(c + n * h);
        minus.push_back(c - n * h);
    }
    plus.insert(plus.end(), minus.rbegin(), minus.rend());
    return plus;
}

// The centre line bows to the left and ends slightly right of its foot. At height 80 the middle
// lies at x = 80 · (0.01 - 0.04125) = -2.5, and the top at x = 1.6.
struct Trunk {
    double height;
    Vec centre(double s) const {
        return {height * (0.02 * s - 0.055 * (1 - 0.5 * s) * std::sin(kPi * s)), s * height};
    }
};

Vec quadPoint(Vec a, Vec c, Vec b, double u) { return a * ((1 - u) * (1 - u)) + c * (2 * (1 - u) * u) + b * (u * u); }
// The derivative of quadPoint in u; ribbon normalises it, so just its direction counts.
Vec quadSlope(Vec a, Vec c, Vec b, double u) { return (c - a) * (2 * (1 - u)) + (b - c) * (2 * u); }

// The two control points lie on opposite sides of the leaf's axis. A quadratic curve reaches half
// of its control's offset, so `side` 2.5 bulges about 1.25 to each side.
TarnwickTree::Leaf leaf(Vec at, double degrees, double length, double side) {
    const double a = radians(degrees);
    const Vec dir{std::cos(a), std::sin(a)};
    const Vec perp{-std::sin(a), std::cos(a)};
    return {at, at + dir * (0.45 * length) + perp * side, at + dir * length, at + dir * (0.55 * length) - perp * side};
}

struct LimbTip {
    Vec tip;
    double e = 0;
};

// Fills `tips` for addCrowns, so it has to run first. All crowns on limbs hang from the positions
// stored here.
void addLimbs(TarnwickTree::Shape& out, const Trunk& trunk, double g, double wilt, double w0, double unit,
              std::array<std::optional<LimbTip>, 5>& tips) {
    const double spread = 0.82 + 0.18 * reveal(g, 3, 2.5);
    const double widthScale = std::clamp(w0 / 5, 0.3, 1.3);
    for (size_t i = 0; i < std::size(kLimbs); ++i) {
        const Limb& limb = kLimbs[i];
        const double e = reveal(g, limb.born, 1.4);
        // The joint slides down the trunk while the limb grows: the first limb begins at 0.78, is
        // at 0.64 when e is 0.5, and rests at 0.5.
        const Vec start = trunk.centre(0.78 + (limb.t - 0.78) * e);
        // The power makes length lag behind progress: e = 0.5 gives about 0.41 of the full reach.
        const double reach = unit * std::pow(e, 1.3);
        const Vec tip = start + Vec{limb.d.x * spread, limb.d.y - 4 * wilt} * reach;
        const Vec control = start + Vec{limb.k.x * spread, limb.k.y} * reach;
        // Stored before the skip below, so a limb too small to draw still hands its progress to
        // its crowns.
        tips[i] = LimbTip{tip, e};
        if (e <= 0.02) continue;
        out.limbs.push_back(ribbon(
            11, [&](int k) { return quadPoint(start, control, tip, k / 10.0); },
            [&](int k) { return quadSlope(start, control, tip, k / 10.0); },
            [&](int k) {
                const double u = k / 10.0;
                return (limb.w.x + (limb.w.y - limb.w.x) * std::pow(u, 0.9)) * (0.45 + 0.55 * e) * widthScale;
            }));
    }
}

void addCrowns(TarnwickTree::Shape& out, const Trunk& trunk, double g, double wilt, double unit,
               const std::array<std::optional<LimbTip>, 5>& tips) {
    // Must match the spread in addLimbs, or crowns and limbs would widen at different rates.
    const double spread = 0.82 + 0.18 * reveal(g, 3, 2.5);
    const double scale = table(kCrownScale, g);
    for (const Crown& crown : crowns()) {
        Vec base;
        double e = 0, offset = 0;
        if (crown.limb >= 0) {
            // Below growth 2.85 addLimbs has not run, the tips are empty, and crowns on limbs are
            // skipped.
            const auto& tip = tips[size_t(crown.limb)];
            if (!tip) continue;
            base = tip->tip;
            e = offset = tip->e;
        } else {
            base = trunk.centre(crown.at);
            e = reveal(g, crown.born, 1.4);
            // Growing and fading multiply, so a crown with `gone` at 4.3 shrinks from there and
            // has faded by about 5.2.
            if (crown.gone) e *= 1 - reveal(g, *crown.gone, 0.9);
            // A trunk crown reaches its full offset at a quarter of its progress, well before its
            // full size.
            offset = std::min(4 * e, 1.0);
        }
        if (!(e > 0)) continue;
        const Vec centre = base + Vec{unit * crown.o.x * spread * offset, unit * (crown.o.y * offset - 2.8 * wilt)};
        // The smooth factor brings the crown in quickly, up to e = 0.14; the root then carries the
        // slower growth. At e = 0.25 that second factor is 0.42 + 0.58 · 0.5 = 0.71.
        const double radius =
            crown.r * unit * smooth(clamp01(e / 0.14)) * (0.42 + 0.58 * std::sqrt(e)) * scale * (1 - 0.06 * wilt);
        out.lobes.push_back({centre.x, centre.y, radius, true});
        // Each bud reaches 0.74 + 0.4 = 1.14 radii from the crown's centre, so it stands out past
        // the rim by 14%.
        for (double bud : crown.buds) {
            const double a = radians(bud);
            out.lobes.push_back({centre.x + 0.74 * radius * std::cos(a), centre.y + 0.74 * radius * std::sin(a),
                                 0.4 * radius, false});
        }
    }
    if (!out.lobes.empty()) {
        // Once there are lobes, the highest lobe edge replaces the trunk height that shape() set,
        // even where it is lower.
        out.top = -std::numeric_limits<double>::infinity();
        for (const auto& lobe : out.lobes) out.top = std::max(out.top, lobe.y + lobe.r);
    }
}

void addLeaf(TarnwickTree::Shape& out, Vec at, double degrees, double length, double side, double z) {
    if (z > 0.02) out.leaves.push_back(leaf(at, degrees, length, side));
}

void addLeaves(TarnwickTree::Shape& out, const Trunk& trunk, double g, double wilt) {
    const double droop = 22 * wilt;
    const double h = trunk.height;
    // The seedling pair.
    {
        // Holds the pair at the height the plant had at growth 2 while the trunk grows past it: at
        // growth 3 that is 16 / 30, about 0.53 of the trunk. Zero height, at growth 1, would
        // otherwise give 0 / 0.
        const double place = h == 0 ? 1 : std::min(1.0, table(kHeight, std::min(g, 2.0)) / h);
        // Opens from growth 1.02 and has shrunk away by 2.85.
        const double z = reveal(g, 1.02, 0.35) * (1 - smooth(clamp01((g - 2.35) * 2)));
        const double open = 74 - 50 * reveal(g, 1.1, 0.7);
        const Vec at = trunk.centre(place);
        addLeaf(out, at, open - droop, 6.6 * z, 2.5 * z, z);
        addLeaf(out, at, 180 - open + droop, 6.6 * z, 2.5 * z, z);
    }
    for (const StemLeaf& s : kStemLeaves) {
        const double z = reveal(g, s.born, 0.45) * (1 - reveal(g, 3.1, 0.4));
        // Droop turns leaves on either side towards the ground, hence the opposite signs: at wilt
        // 1, 30 becomes 8 and 146 becomes 168.
        addLeaf(out, trunk.centre(s.at), s.angle > 90 ? s.angle + droop : s.angle - droop, s.length * z, s.width * z, z);
    }
    // The top pair.
    const double q = reveal(g, 2.55, 0.45);
    // Gone by 3.61, the last of the leaves to vanish, which is why shape() can stop calling
    // addLeaves at 3.7.
    const double z = reveal(g, 1.8, 0.3) * (1 - reveal(g, 3.26, 0.35));
    const Vec top{0.02 * h, h};
    addLeaf(out, top, 62 + 18 * q, (6.5 - 1.1 * q) * z, 2.3 * z, z);
    addLeaf(out, top, 118 + 36 * q, 6.5 * z, 2.3 * z, z);
}

// ---- the soil

Vec soilAxis(double u) {
    static constexpr Vec a[] = {{0, 0.8}, {1.3, 4.2}, {-0.5, 6.6}, {0.6, 9.6}};
    static constexpr Vec b[] = {{0.6, 9.6}, {2.3, 14.4}, {-1.2, 23}, {0.5, 31}};
    // The two cubics meet at (0.6, 9.6), where soil() puts the seed. Values slightly outside 0 to
    // 1 extend the end cubics, which curveRibbon relies on for its slopes at the ends.
    return u < 0.3 ? TarnwickTree::bezierPoint(a, u / 0.3) : TarnwickTree::bezierPoint(b, (u - 0.3) / 0.7);
}

// A ribbon of `samples` points along `curve` from u0 to u1, the normal taken
// `step` before and after each point.
template <typename Curve, typename Half>
Polygon curveRibbon(Curve curve, int samples, double u0, double u1, double step, Half halfWidth) {
    // A double, so that i / last is not an integer division. `samples` must be at least 2, or this
    // would divide by zero.
    const double last = samples - 1;
    return ribbon(
        samples, [&](int i) { return curve(u0 + (u1 - u0) * (i / last)); },
        [&](int i) {
            const double u = u0 + (u1 - u0) * (i / last);
            return curve(u + step) - curve(u - step);
        },
        [&](int i) { return halfWidth(i / last); });
}

// Both threads leave the seed at u = 0.3: one runs back to the start of the axis, the other on to
// 0.47. The slope step shrinks with the thread's length.
void addThreads(TarnwickTree::Soil& out, double g) {
    const auto threadStep = [](double length) { return length == 0 ? 0.01 : 0.02 * length; };
    const double a = reveal(g, 0.35, 0.6);
    if (a > 0.02) {
        const double length = 0.3 * a;
        out.threads.push_back(curveRibbon(soilAxis, 19, 0.3, 0.3 - length, threadStep(length),
                                          [](double f) { return 0.6 - 0.3 * std::pow(f, 0.8); }));
    }
    const double b = reveal(g, 0.3, 0.7);
    if (b > 0.02) {
        const double length = 0.17 * b;
        out.threads.push_back(curveRibbon(soilAxis, 19, 0.3, 0.3 + length, threadStep(length),
                                          [](double f) { return 0.5 - 0.38 * std::pow(f, 0.8); }));
    }
}

void addRoots(TarnwickTree::Soil& out, double g) {
    const double len = table(kRootLength, g);
    const double n = 0.62 * table(kRootThickness, g);
    out.roots.push_back(
        curveRibbon(soilAxis, 27, 0, len, 0.02 * len, [n](double f) { return n + (0.1 - n) * std::pow(f, 0.8); }));
    // Keeps the full curve of each lateral, drawn or not, because later rows may start on it.
    std::array<std::array<Vec, 4>, std::size(kLaterals)> curves{};
    for (size_t i = 0; i < std::size(kLaterals); ++i) {
        const Lateral& lateral = kLaterals[i];
        assert(lateral.on < int(i));
        const Vec start = lateral.on < 0 ? soilAxis(lateral.at)
                                         : TarnwickTree::bezierPoint(curves[size_t(lateral.on)], lateral.t);
        curves[i] = {start, start + lateral.d[0], start + lateral.d[1], start + lateral.d[2]};
        // A parent is fully out before its child starts: row 0 finishes at 1.6 + 1.8 = 3.4, its
        // child begins at 5.3.
        const double u = reveal(g, lateral.born, 1.8);
        if (u <= 0.02) continue;
        const double s = (0.5 + 0.5 * u) * lateral.w * n;
        const auto& curve = curves[i];
        out.roots.push_back(curveRibbon([&curve](double v) { return TarnwickTree::bezierPoint(curve, v); }, 19, 0, u,
                                        0.02 * u, [s](double f) { return s + (0.1 - s) * std::pow(f, 0.8); }));
    }
}

}  // namespace

// Reads the first four points and ignores further ones; fewer than four break the precondition.
TarnwickTree::Vec TarnwickTree::bezierPoint(std::span<const Vec> p, double u) {
    assert(p.size() >= 4);
    const double v = 1 - u;
    return p[0] * (v * v * v) + p[1] * (3 * v * v * u) + p[2] * (3 * v * u * u) + p[3] * (u * u * u);
}

// Below growth 1 there is no plant, just the mound and seed unless `bare`. Above it the order
// counts: limbs fill the tips, then crowns read them and may replace `top`.
TarnwickTree::Shape TarnwickTree::shape(bool bare, double g, double wilt) {
    Shape out;
    if (g >= 1) {
        const Trunk trunk{table(kHeight, g)};
        const double h = trunk.height;
        const double w0 = table(kBaseWidth, g);
        const double flare = table(kFlare, g);
        const double topHalf = std::max(0.2 * w0, 0.45);
        // The part tables are laid out for a height of 80, reached at growth 6; smaller plants
        // scale them down.
        const double unit = h / 80;
        out.trunk = ribbon(
            19,
            [&](int j) {
                Vec c = trunk.centre(j / 18.0);
                // Sinks the foot below the ground line at y = 0. The direction below still comes
                // from the unshifted centre line, so the foot's normal is unaffected.
                if (j == 0) c.y = -1.2;
                return c;
            },
            [&](int j) {
                const double s = j / 18.0;
                return trunk.centre(std::min(s + 0.01, 1.0)) - trunk.centre(std::max(s - 0.01, 0.0));
            },
            [&](int j) {
                const double s = j / 18.0;
                // The flare falls off as a square and ends at 13% of the height, so of the 19
                // samples just the first three carry it.
                const double f = std::max(0.0, 1 - s / 0.13);
                return w0 + (topHalf - w0) * std::pow(s, 0.85) + flare * f * f;
            });
        out.top = h;
        std::array<std::optional<LimbTip>, 5> tips;
        if (g >= 2.85) addLimbs(out, trunk, g, wilt, w0, unit, tips);
        addCrowns(out, trunk, g, wilt, unit, tips);
        if (g < 3.7) addLeaves(out, trunk, g, wilt);
    }
    if (!bare) {
        // Full up to growth 1 and flat at 1.5. At m = 0.5 the mound is 13 · 0.8 = 10.4 by 1.6.
        const double m = 1 - smooth(clamp01((g - 1) * 2));
        if (m > 0.02) out.mound = Mound{13 * (0.6 + 0.4 * m), 3.2 * m};
        if (g < 1) out.seed = Seed{0, 2.6, 4.3, 2.9, -25, 1 - reveal(g, 0.8, 0.2)};
    }
    return out;
}

TarnwickTree::Soil TarnwickTree::soil(double g) {
    Soil out;
    // The seed and threads fade over growth 1 to 1.4 while the roots come in over 0.95 to 1.3, so
    // for a while both are present.
    out.young = 1 - reveal(g, 1, 0.4);
    if (out.young > 0.02) {
        out.seed = Seed{0.6, 9.6, 3.5, 2.3, -16, 1};
        addThreads(out, g);
    }
    out.rootsK = reveal(g, 0.95, 0.35);
    if (out.rootsK > 0.02) addRoots(out, g);
    return out;
}

}  // namespace tarnwick
