/*
 * Paints a garden from its simulation state into an image, back to front. draw hands the image to
 * drawInPixels, which derives a Scene of sizes, colours and weather that the painters below share.
 * paintBackdrop then refreshes two opaque cached images, the backdrop and the ground laid over its
 * lower half, and copies them in; clouds, tree, weather and motes follow on top. A cached part is
 * repainted when its key differs, so whatever its painters read must be in that key. The ground
 * starts from backdrop rows, which is why its key contains the backdrop's.
 */
#include "garden/qt/GardenRenderer.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "garden/GardenSim.hpp"
#include "garden/qt/GardenLayer.hpp"
#include "garden/qt/GardenPlantPainter.hpp"

namespace tarnwick::GardenRenderer {
namespace {

using GardenPaint::color;
constexpr double kPi = std::numbers::pi;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double mix(double a, double b, double t) { return a + (b - a) * t; }
int round(double v) { return int(std::round(v)); }
double frac(double v) { return v - std::floor(v); }
Rgb mixRgb(Rgb a, Rgb b, double t) { return {round(mix(a.r, b.r, t)), round(mix(a.g, b.g, t)), round(mix(a.b, b.b, t))}; }

// The ground line as a fraction of the height.
double groundFraction(double u) { return u >= 0 ? 0.72 - 0.06 * std::sin(kPi * std::min(u, 1.0)) : 0.72; }

// The right-hand hill's outline, as a fraction of the height, at x = u (0.5...1.05).
double hillFraction(double u) {
    // These are the control points drawGround gives to cubicTo, as fractions; change them
    // together, or the sun and moon will set behind an outline that is not drawn.
    static constexpr double xs[] = {0.5, 0.68, 0.9, 1.05}, ys[] = {1.0, 0.5, 0.47, 0.55};
    const auto at = [](const double* c, double t) {
        const double v = 1 - t;
        return c[0] * v * v * v + 3 * c[1] * v * v * t + 3 * c[2] * v * t * t + c[3] * t * t * t;
    };
    // The curve gives x and y by t, so t is searched for first: x grows with t, and 40 halvings
    // close in on the one where x is u. For u = 0.786 that is t = 0.5, where the height is 0.5575.
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (at(xs, mid) < u ? lo : hi) = mid;
    }
    return at(ys, (lo + hi) / 2);
}

// The ground line with the hill in front of it where the hill is higher.
double skylineFraction(double u) {
    const double line = groundFraction(u);
    // Fractions count from the top, so the smaller is the higher. Outside 0.5 to 1.05 the hill has
    // no outline and the search would settle on an end.
    return u > 0.5 && u < 1.05 ? std::min(line, hillFraction(u)) : line;
}

// One channel of a weathered sky colour.
int weathered(int c, double mean, double f, int dayRain, int dayFrost, double k, const GardenWeatherPose& pose) {
    // The night's rain colour is the sky's own, drawn 70% towards its scaled mean: c = 200 with
    // mean 160 and f = 0.9 gives 161. k leads from the fixed day colour to that grey.
    const int grey = round(mix(c, round(mean * f), 0.7));
    const int rain = round(mix(dayRain, grey, k));
    const int afterRain = round(mix(c, rain, pose.skyRain));
    // By night frost leaves the colour as it is. It is mixed in after the rain, so at a skyFrost
    // of 1 nothing of the rain remains.
    const int frost = round(mix(dayFrost, c, k));
    return round(mix(afterRain, frost, pose.skyFrost));
}

Rgb weatheredSky(Rgb c, Rgb dayRain, Rgb dayFrost, double k, const GardenWeatherPose& pose) {
    // The factors fall from red to blue, which keeps the grey slightly warm.
    const double mean = (c.r + c.g + c.b) / 3.0;
    return {weathered(c.r, mean, 0.9, dayRain.r, dayFrost.r, k, pose),
            weathered(c.g, mean, 0.86, dayRain.g, dayFrost.g, k, pose),
            weathered(c.b, mean, 0.8, dayRain.b, dayFrost.b, k, pose)};
}

// The values every layer reads, taken once per frame.
struct Scene {
    // w and h are the image's pixels; k goes from 0 in full day to 1 in full night.
    double w = 0, h = 0, k = 0;
    GardenWeatherPose pose;
    Rgb top, bottom, dark, light, snow;
    double glowStrength = 0;
    bool moonLight = false;

    double ground(double u) const { return groundFraction(u) * h; }
    QPainterPath groundLine(double lift = 0) const {
        QPainterPath path;
        // Forty straight pieces stand for the curve. drawSnowCap steps through the same points, so
        // the cap's lower edge runs parallel to this line.
        for (int i = 0; i <= 40; ++i) {
            const QPointF p(i * w / 40, ground(i / 40.0) + lift);
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        return path;
    }
};

Scene sceneOf(const GardenSim& sim, const GardenWeatherPose& pose, double w, double h) {
    Scene s;
    s.w = w;
    s.h = h;
    s.k = sim.lightK;
    s.pose = pose;
    const double k = s.k;
    const auto [top, bottom] = skyColors(k);
    s.top = weatheredSky(top, {228, 215, 201}, {238, 231, 222}, k, pose);
    s.bottom = weatheredSky(bottom, {233, 200, 168}, {228, 214, 200}, k, pose);
    s.dark = {round(42 - 32 * k), round(34 - 26 * k), round(27 - 21 * k)};
    s.moonLight = k > 0.5;
    // The light changes in steps, not smoothly: up to k = 0.25 it is yellow, up to 0.5 orange,
    // beyond that the moon's pale tone. Glow, sheen, pebbles and ground lines take their tint from
    // it.
    s.light = s.moonLight ? Rgb{236, 230, 218} : k <= 0.25 ? Rgb{255, 196, 120} : Rgb{255, 150, 70};
    s.glowStrength = s.moonLight ? 0.2 : 0.45;
    s.snow = k <= 0.5 ? Rgb{250, 246, 238} : Rgb{206, 200, 190};
    return s;
}

void drawSky(QPainter& p, const Scene& s) {
    QLinearGradient sky(0, 0, 0, s.h);
    sky.setColorAt(0, color(s.top));
    sky.setColorAt(1, color(s.bottom));
    p.fillRect(QRectF(0, 0, s.w, s.h), sky);
}

void drawGlow(QPainter& p, const Scene& s, Position body, double moonPhase) {
    const double radius = 1.1 * s.h * s.pose.glowScale;
    if (!(radius > 0)) return;
    double x = body.x;
    if (s.moonLight) {
        // The glow follows the moon's lit side by up to half its radius. At phase 0.09 it moves
        // 0.41 of the radius to the right, at full moon not at all, and in the waning half to the
        // left.
        const double shift = 0.5 * 0.075 * s.h * (1 - 2 * std::min(moonPhase, 1 - moonPhase));
        x += moonPhase < 0.5 ? shift : -shift;
    }
    // With a glowOpacity of 0.25 and no rain the alpha is glowStrength itself, 0.45 by day and 0.2
    // under the moon. At a glowOpacity of 1 the day's value would be 1.8, hence the clamp.
    const double alpha = clamp01((1 - 0.6 * s.pose.skyRain) * s.glowStrength * 4 * s.pose.glowOpacity);
    QRadialGradient glow(QPointF(x, body.y), radius);
    glow.setColorAt(0, color(s.light, alpha));
    glow.setColorAt(1, color(s.light, 0));
    p.fillRect(QRectF(0, 0, s.w, s.h), glow);
}

void drawBodies(QPainter& p, const Scene& s, const GardenSim& sim, Position body, double moonPhase) {
    const double r = 0.075 * s.h;
    const QPointF centre(body.x, body.y);
    // Sun and moon are tested separately and share one centre, so both are drawn while one fades
    // into the other.
    if (const double sun = sim.sunVisibility * s.pose.sunOpacity; sun > 0) {
        p.save();
        p.setOpacity(std::min(sun, 1.0));
        QRadialGradient disc(centre, r);
        disc.setColorAt(0, color({255, 246, 228}));
        disc.setColorAt(0.7, color({255, 208, 138}));
        disc.setColorAt(1, s.k <= 0.25 ? color({255, 184, 98}) : color({255, 138, 61}));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(centre, r, r);
        p.restore();
    }
    if (const double moon = sim.moonVisibility * s.pose.sunOpacity; moon > 0) {
        p.save();
        // drawMoon paints through a layer, which multiplies by the painter's opacity; that is how
        // this fade reaches both the disc and its halo.
        p.setOpacity(std::min(moon, 1.0));
        GardenPlantPainter::drawMoon(p, centre, r, moonPhase);
        p.restore();
    }
}

// A cloud of `size` around its centre: four puffs and a flat base, as one outline.
QPainterPath cloudShape(double size) {
    struct Puff {
        double dx, dy, r;
    };
    static constexpr Puff puffs[] = {{-0.9, 0.15, 0.55}, {-0.35, -0.15, 0.78}, {0.3, -0.05, 0.66}, {0.85, 0.2, 0.5}};
    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill);
    // Offsets and radii are multiples of size, y down; the whole cloud spans -1.45 to 1.35 sizes
    // across.
    for (const Puff& puff : puffs) cloud.addEllipse(QPointF(puff.dx * size, puff.dy * size), puff.r * size, puff.r * size);
    cloud.addEllipse(QPointF(0, 0.25 * size), 1.35 * size, 0.32 * size);
    // Qt fills the union of overlapping parts far faster than the parts themselves.
    return cloud.simplified();
}

// The clouds stay above a quarter of the height, clear of the hill and all on
// the ground, so they are drawn over the kept backdrop.
void drawClouds(QPainter& p, const Scene& s, double t, GardenFrameCache::Clouds& cache) {
    struct Cloud {
        double x, y, size;
    };
    static constexpr Cloud clouds[] = {{0.1, 0.14, 1.0}, {0.33, 0.08, 1.3}, {0.56, 0.16, 0.9}, {0.78, 0.1, 1.4}, {0.97, 0.18, 1.0}};
    const GardenWeatherPose& pose = s.pose;
    const bool day = s.k <= 0.5;
    const Rgb base = mixRgb(s.top, day ? Rgb{255, 249, 238} : Rgb{120, 110, 100}, day ? 0.55 : 0.3);
    const Rgb dark = mixRgb(s.top, s.dark, 0.32 - 0.2 * pose.snowCap);
    const Rgb tone = mixRgb(base, dark, pose.skyRain);
    for (size_t i = 0; i < 5; ++i) {
        // The first two clouds show in any weather, the others gather with the rain. The last has
        // 1.4 * skyRain - 0.3, so it appears once skyRain passes 0.21.
        const double a = i <= 1 ? 1 : clamp01(1.4 * pose.skyRain - 0.15 * (double(i) - 2));
        if (a <= 0) continue;
        const Cloud& c = clouds[i];
        // Later clouds drift faster, from 0.002 picture widths per unit of t for the first to
        // 0.0047 for the last. The lap is 1.3 widths, and taking off 0.15 below makes a cloud
        // leave and return beyond the edges.
        double place = std::fmod(c.x + t * 0.004 * (0.17 * double(i) + 0.5), 1.3);
        // fmod keeps the sign of its argument, so a negative t needs this step to land in 0 to
        // 1.3.
        if (place < 0) place += 1.3;
        const double size = c.size * 0.07 * s.h * (1 + 0.3 * pose.skyRain);
        // Size depends on the height and the rain alone, so a drifting cloud reuses its outline;
        // place and colour are applied when it is filled.
        if (cache.sizes[i] != size) {
            cache.shapes[i] = cloudShape(size);
            cache.sizes[i] = size;
        }
        p.save();
        p.translate(s.w * (place - 0.15), c.y * s.h);
        p.fillPath(cache.shapes[i], color(tone, clamp01(a * (0.4 + 0.52 * pose.skyRain))));
        p.restore();
    }
}

void drawGround(QPainter& p, const Scene& s) {
    QPainterPath hill;
    hill.moveTo(0.5 * s.w, s.h);
    hill.cubicTo(0.68 * s.w, 0.5 * s.h, 0.9 * s.w, 0.47 * s.h, 1.05 * s.w, 0.55 * s.h);
    hill.lineTo(s.w, s.h);
    hill.closeSubpath();
    p.fillPath(hill, color(mixRgb(s.dark, s.top, 0.45)));

    // The near ground is filled after the hill and hides its foot.
    QPainterPath near = s.groundLine();
    near.lineTo(s.w, s.h);
    near.lineTo(0, s.h);
    near.closeSubpath();
    // 0.66 is the ground line's highest point, 0.72 - 0.06 in the middle, so the shade begins
    // where the ground does.
    QLinearGradient shade(0, 0.66 * s.h, 0, s.h);
    shade.setColorAt(0, color(s.dark));
    shade.setColorAt(1, color({round(0.6 * s.dark.r), round(0.6 * s.dark.g), round(0.6 * s.dark.b)}));
    p.fillPath(near, shade);
}

void drawPebbles(QPainter& p, const Scene& s) {
    struct Pebble {
        double x, y, z, turn;
    };
    // The places come from fractional parts of multiples of j, not from random numbers, so a
    // repainted backdrop has its pebbles where they were. Pebble 1 lies at x = 0.618 and 0.69 of
    // the way from the ground line to the bottom.
    static const auto pebbles = [] {
        std::array<Pebble, 26> out{};
        for (int j = 0; j < 26; ++j)
            out[size_t(j)] = {frac(0.6180339 * j), frac(0.4142 * j + 0.3) * 0.8 + 0.12, frac(0.7321 * j) * 1.1 + 0.7, 1.3 * j};
        return out;
    }();
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    for (const Pebble& pebble : pebbles) {
        const double x = pebble.x * s.w;
        QPainterPath one;
        one.addEllipse(QPointF(0, 0), 0.006 * s.h * pebble.z, 0.0038 * s.h * pebble.z);
        QTransform m;
        m.translate(x, mix(s.ground(pebble.x), s.h, pebble.y));
        // Called after translate, the rotation acts first on the outline, so a pebble turns about
        // its own centre.
        m.rotateRadians(pebble.turn);
        all.addPath(m.map(one));
    }
    p.fillPath(all, color(mixRgb(s.dark, s.light, 0.07)));
}

void drawSheen(QPainter& p, const Scene& s, double soak) {
    // sheenRows tests the same limit and repeats the band's extent, 0.07 of the height above y and
    // 0.021 below. If they drift apart, a sinking sheen leaves stale rows behind.
    if (!(soak < 1.3)) return;
    const double y = mix(0.66 * s.h, s.h, soak);
    // The strength holds until soak 0.8 and then falls to nothing at 1.3; at 1.0 it is 0.06.
    const double q = soak < 0.8 ? 0.1 : clamp01(0.1 * (1 - 2 * std::min(soak - 0.8, 1.0)));
    QLinearGradient band(0, y - 0.07 * s.h, 0, y + 0.021 * s.h);
    band.setColorAt(0, color(s.light, 0));
    band.setColorAt(0.8, color(s.light, q));
    band.setColorAt(1, color(s.light, 0));
    p.fillRect(QRectF(0, y - 0.07 * s.h, s.w, 1.3 * 0.07 * s.h), band);
}

void drawSnowCap(QPainter& p, const Scene& s) {
    if (!(s.pose.snowCap > 0.01)) return;
    const double d = 0.016 * s.h * s.pose.snowCap;
    QPainterPath cap;
    cap.moveTo(0, s.ground(0) - 0.8 * d);
    // The upper edge runs left to right, its depth rippling between 0.6 and 1 times d. The loop
    // after it returns right to left just below the ground line, so the closed outline overlaps
    // the ground without a gap.
    for (int i = 1; i <= 40; ++i) cap.lineTo(i * s.w / 40, s.ground(i / 40.0) - (0.8 + 0.2 * std::sin(1.7 * i)) * d);
    for (int i = 40; i >= 0; --i) cap.lineTo(i * s.w / 40, s.ground(i / 40.0) + 0.004 * s.h);
    cap.closeSubpath();
    p.fillPath(cap, color(s.snow, 0.96));
}

void drawGroundLines(QPainter& p, const Scene& s, double wilt) {
    const GardenWeatherPose& pose = s.pose;
    const QPainterPath line = s.groundLine();
    const double opacity =
        std::max(0.0, 0.4 * pose.skyFrost + 0.15 * pose.skyRain + (1 - 0.3 * wilt) * (0.32 + 0.2 * (1 - s.k)));
    QPen pen(color(mixRgb(s.light, s.snow, std::max(pose.skyFrost, pose.snowCap)), std::min(opacity, 1.0)),
             std::max(1.0, 0.004 * s.h), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.strokePath(line, pen);
    if (pose.frostLine > 0.001) {
        const double width = 1.2 * s.h / 116;
        QPen dashes(color(s.snow, std::min(0.9 * pose.frostLine, 1.0)), width, Qt::CustomDashLine, Qt::FlatCap);
        // Qt measures dashes in pen widths, so the lengths are divided by the width: 2 and 3 units
        // under a pen of 1.2 become 1.67 and 2.5.
        dashes.setDashPattern({2 * s.h / 116 / width, 3 * s.h / 116 / width});
        p.strokePath(line, dashes);
    }
}

void drawGrass(QPainter& p, const Scene& s, const GardenSim& sim) {
    struct Tuft {
        double x, size;
    };
    static constexpr Tuft tufts[] = {{0.06, 0.8}, {0.12, 0.9}, {0.22, 0.7}, {0.31, 0.55}, {0.45, 0.5},
                                     {0.56, 0.5}, {0.69, 0.6}, {0.8, 0.85},  {0.9, 0.7},   {0.96, 0.8}};
    static constexpr double lengths[] = {0.6, 0.75, 0.9, 1.05};
    const double e = clamp01((sim.sun + sim.moon) / 200);
    const double w = sim.wilt;
    // Angles from upright, in radians. Wilting splays the blades: the outer ones go from 0.33 to
    // 1.185 at a wilt of 1.
    const double splay[] = {-(0.33 + 0.855 * w), -(0.11 + 0.285 * w), 0.11 + 0.285 * w, 0.33 + 0.855 * w};
    QPainterPath blades, tips;
    for (int j = 0; j < 10; ++j) {
        // Odd tufts need light to appear: tuft 1 shows from e = 0.33, tuft 9 from 0.57. Even tufts
        // are drawn at any light.
        if (j % 2 == 1 && e < 0.3 + 0.03 * j) continue;
        for (int n = 0; n < 4; ++n) {
            const QPointF base(tufts[j].x * s.w + 0.009 * s.h * n, s.ground(tufts[j].x) + 0.004 * s.h);
            const double len = tufts[j].size * 0.07 * s.h * lengths[n] * (0.7 + 0.3 * e) * (1 - 0.3 * w);
            const double a = splay[n];
            const QPointF tip = base + QPointF(std::sin(a) * len, -std::cos(a) * len);
            blades.moveTo(base);
            // The control point lies 0.3 of the way sideways but 0.6 of the length up, so a blade
            // leaves the ground steeply and bends over towards its tip.
            blades.quadTo(QPointF(base.x() + 0.3 * std::sin(a) * len, base.y() - 0.6 * len), tip);
            // The last 30% of a blade, kept as a separate path so that frost can colour it over
            // the dark stroke.
            tips.moveTo(base + 0.7 * (tip - base));
            tips.lineTo(tip);
        }
    }
    p.strokePath(blades, QPen(color(s.dark), std::max(1.0, 0.005 * s.h), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    const double frosted = std::max(s.pose.skyFrost, s.pose.snowCap);
    if (frosted > 0.01) {
        p.strokePath(tips, QPen(color(s.snow, clamp01(0.85 * frosted)), std::max(1.0, 0.004 * s.h), Qt::SolidLine,
                                Qt::RoundCap));
    }
}

bool hasPlant(const GardenSim& sim) {
    // A plant that is withdrawing, its target below zero, counts as gone once its growth is under
    // 0.01. This also guards the plants.front() calls in drawSoil and drawTree, which would be
    // undefined on an empty list.
    return !sim.plants.empty() && !(sim.plants.front().gTarget < 0 && sim.plants.front().g < 0.01);
}

// The plant's frame: its origin on the ground in the middle, its scale.
void enterPlant(QPainter& p, const Scene& s, bool small, double opacity) {
    const double scale = plantScale(small, s.h);
    p.setOpacity(clamp01(opacity));
    // The origin sits 0.2 plant units below the ground line, so the trunk's foot and the roots
    // start inside the ground.
    p.translate(s.w / 2, s.ground(0.5) + 0.2 * scale);
    p.scale(scale, scale);
}

void drawSoil(QPainter& p, const Scene& s, const GardenSim& sim, bool small, double opacity,
              GardenFrameCache::Soil& cache) {
    p.save();
    enterPlant(p, s, small, opacity);
    GardenPlantPainter::drawSoil(p, sim.plants.front().g, s.k, cache);
    p.restore();
}

void drawTree(QImage& image, const Scene& s, const GardenSim& sim, bool small, double opacity,
              GardenFrameCache::Tree& cache) {
    const GardenSim::Plant& plant = sim.plants.front();
    const double scale = plantScale(small, s.h);
    QTransform toDevice;
    // This is the frame enterPlant sets for the soil, built as a matrix since the tree is blended
    // without a painter. The two must agree, or the trunk comes off its roots.
    toDevice.translate(s.w / 2, s.ground(0.5) + 0.2 * scale);
    toDevice.scale(scale, scale);
    GardenPlantPainter::drawTree(
        image, toDevice, clamp01(opacity),
        {plant.g, std::min(1.0, std::max(0.0, sim.wilt / 0.85)),
         std::max(0.95 * clamp01(s.pose.snowCap), 0.4 * clamp01(s.pose.skyFrost)), s.k, plant.lean, scale},
        cache);
}

void drawWeather(QPainter& p, const Scene& s) {
    const QColor drop = color(mixRgb({143, 122, 98}, s.light, s.k));
    for (const auto& d : s.pose.drops) {
        if (!(d.opacity > 0)) continue;
        QColor c = drop;
        c.setAlphaF(float(std::min(d.opacity, 1.0)));
        p.setPen(QPen(c, s.h / 116, Qt::SolidLine, Qt::RoundCap));
        // Drops and flakes have places on a grid of 230 by 116, stretched to the picture: in an
        // image of 460 by 232 the point (115, 58) lands at (230, 116). A drop's streak runs 2
        // units left and 7 down.
        p.drawLine(QPointF(d.x * s.w / 230, d.y * s.h / 116), QPointF((d.x - 2) * s.w / 230, (d.y + 7) * s.h / 116));
    }
    p.setPen(Qt::NoPen);
    for (const auto& f : s.pose.flakes) {
        if (!(f.opacity > 0)) continue;
        p.setBrush(color(s.snow, std::min(f.opacity, 1.0)));
        p.drawEllipse(QPointF(f.x * s.w / 230, f.y * s.h / 116), 1.7 * s.h / 116, 1.7 * s.h / 116);
    }
}

void drawMotes(QPainter& p, const Scene& s, const GardenSim& sim) {
    const Rgb tone{round(255 - 25 * s.k), round(196 + 28 * s.k), round(120 + 94 * s.k)};
    p.setPen(Qt::NoPen);
    for (const auto& m : sim.motes) {
        p.setBrush(color(tone, 0.9 * clamp01(m.life / m.max)));
        const double r = std::max(1.0, m.r * s.h);
        // ox is a fraction of the width and picks the ground height; the offsets x and y are in
        // picture heights, with y counting upward.
        p.drawEllipse(QPointF(m.ox * s.w + m.x * s.h, s.ground(m.ox) - m.y * s.h), r, r);
    }
}

// The backdrop's inputs: whatever the sky, glow, bodies, hill, ground and pebbles read.
GardenFrameCache::BackdropKey backdropKey(const Scene& s, const GardenSim& sim, double moonPhase) {
    const GardenWeatherPose& pose = s.pose;
    // The values fill BackdropKey by position, and nearly all are doubles, so two in the wrong
    // order would still compile. Comparison is exact: the slightest change in one of them repaints
    // the backdrop.
    return {int(s.w),       int(s.h),         s.k,             pose.skyRain,      pose.skyFrost,
            pose.glowScale, pose.glowOpacity, pose.sunOpacity, sim.sunVisibility, sim.moonVisibility,
            moonPhase,      sim.clockHour};
}

// The ground's inputs beside the backdrop's.
GardenFrameCache::GroundKey groundKey(const GardenFrameCache::BackdropKey& backdrop, const Scene& s,
                                      const GardenSim& sim, bool small, double plantOpacity) {
    const bool plant = hasPlant(sim);
    // Without a plant the growth is absent and the opacity set to 0, so a changing plantOpacity
    // then causes no repaint.
    return {backdrop, s.pose.snowCap, s.pose.frostLine, sim.soak, sim.wilt, sim.sun, sim.moon,
            plant ? std::optional(sim.plants.front().g) : std::nullopt, small, plant ? plantOpacity : 0};
}

// Rows [from, to) of `source` onto the same rows of `target`, shifted up by `lift` rows.
void copyRows(QImage& target, const QImage& source, int from, int to, int lift) {
    // Bytes are copied as they are, so both images need the same width and pixel format, and y -
    // lift must be a row of the target. A negative lift moves rows down.
    const size_t bytes = size_t(std::min(target.bytesPerLine(), source.bytesPerLine()));
    for (int y = from; y < to; ++y) std::memcpy(target.scanLine(y - lift), source.constScanLine(y), bytes);
}

// The rows the sheen's band covers at either soak, with a margin; none past 1.3.
std::pair<int, int> sheenRows(const Scene& s, double before, double after) {
    // At a height of 116, soak going from 0 to 0.1 gives rows 66 to 85, which cover the old band
    // and the new. With both values past 1.3 the range is empty, at the bottom of the picture.
    int top = int(s.h), bottom = 0;
    for (double soak : {before, after}) {
        if (!(soak < 1.3)) continue;
        const double y = mix(0.66 * s.h, s.h, soak);
        top = std::min(top, int(std::floor(y - 0.07 * s.h)) - 2);
        bottom = std::max(bottom, int(std::ceil(y + 0.021 * s.h)) + 2);
    }
    return {top, std::max(top, bottom)};
}

// Puts the backdrop and the ground into `image`, painting each first when its
// inputs changed. They are opaque, so they replace whatever the image held.
void paintBackdrop(QImage& image, const Scene& s, const GardenSim& sim, bool small, double moonPhase,
                   double plantOpacity, GardenFrameCache& cache) {
    GardenFrameCache::Backdrop& backdrop = cache.backdrop;
    const GardenFrameCache::BackdropKey key = backdropKey(s, sim, moonPhase);
    if (backdrop.key != key) {
        // The new image's pixels are undefined until drawSky fills all of it with opaque colour,
        // so the sky has to come first.
        backdrop.image = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&backdrop.image);
        p.setRenderHint(QPainter::Antialiasing);
        const Position body = bodyPosition(sim, s.w, s.h);
        drawSky(p, s);
        drawGlow(p, s, body, moonPhase);
        drawBodies(p, s, sim, body, moonPhase);
        drawGround(p, s);
        drawPebbles(p, s);
        backdrop.key = key;
    }
    // All on the ground lies below 0.59 of the height: the grass's tallest
    // blade on the ground line's top, the sheen's band at its highest.
    GardenFrameCache::Ground& ground = cache.ground;
    const GardenFrameCache::GroundKey onGround = groundKey(key, s, sim, small, plantOpacity);
    if (ground.key != onGround) {
        // While only the sheen sinks, the rows its band leaves and enters are painted again.
        std::optional<std::pair<int, int>> rows;
        if (ground.key && ground.image.size() == QSize(image.width(), image.height() - ground.top)) {
            GardenFrameCache::GroundKey before = *ground.key;
            // With the new soak put into a copy of the old key, equality means that the soak alone
            // has changed. A difference anywhere else leaves rows empty and the whole ground is
            // painted.
            before.soak = sim.soak;
            if (before == onGround) rows = sheenRows(s, ground.key->soak, sim.soak);
        }
        if (!rows) {
            ground.top = image.height() / 2;
            ground.image = QImage(image.width(), image.height() - ground.top, QImage::Format_ARGB32_Premultiplied);
            rows = std::pair(ground.top, image.height());
        }
        // The spare rows and a band that has sunk to the bottom can reach past the ground image,
        // so the range is cut to it before any row is copied.
        rows = std::pair(std::max(rows->first, ground.top), std::min(rows->second, image.height()));
        // Fresh backdrop rows wipe the old paint first. Sheen, roots and lines are translucent and
        // would grow stronger with each repaint on top of themselves.
        copyRows(ground.image, backdrop.image, rows->first, rows->second, ground.top);
        QPainter p(&ground.image);
        p.setRenderHint(QPainter::Antialiasing);
        // The painters below draw the whole ground; the clip keeps them off the rows that were not
        // wiped.
        p.setClipRect(QRect(0, rows->first - ground.top, image.width(), rows->second - rows->first));
        // Painters work in picture coordinates while this image begins at row ground.top, so
        // everything moves up by that much.
        p.translate(0, -ground.top);
        drawSheen(p, s, sim.soak);
        if (hasPlant(sim)) drawSoil(p, s, sim, small, plantOpacity, cache.soil);
        drawSnowCap(p, s);
        drawGroundLines(p, s, sim.wilt);
        drawGrass(p, s, sim);
        ground.key = onGround;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        QPainter p(&image);
        // Other formats cannot take copied bytes, so QPainter converts them. Source mode
        // overwrites the image's old content instead of blending with it.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), backdrop.image, QRect(0, 0, image.width(), ground.top));
        p.drawImage(QPoint(0, ground.top), ground.image);
        return;
    }
    copyRows(image, backdrop.image, 0, ground.top, 0);
    // At a height of 116 rows 0 to 57 came from the backdrop, and the ground's rows 0 to 57 now
    // land on 58 to 115.
    copyRows(image, ground.image, 0, ground.image.height(), -ground.top);
}

void drawInPixels(QImage& image, const GardenSim& sim, bool small, const std::optional<GardenFrame>& frame,
                  double moonPhase, double plantOpacity, GardenFrameCache& cache) {
    // With no frame given, the weather is the simulation's pose at rest.
    const Scene s = sceneOf(sim, frame ? frame->weather : sim.restPose(), image.width(), image.height());
    // The thinnest crescent still shows, and the moon's glow sits where that crescent is.
    if (std::min(moonPhase, 1 - moonPhase) < 0.09) moonPhase = moonPhase < 0.5 ? 0.09 : 0.91;
    paintBackdrop(image, s, sim, small, moonPhase, plantOpacity, cache);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawClouds(p, s, sim.t, cache.clouds);
    // The tree is kept upright and blended in sheared by its lean, straight into the pixels.
    if (hasPlant(sim)) {
        // drawTree writes the pixels directly, so the painter is ended first. begin resets its
        // settings, and antialiasing must be switched on again.
        p.end();
        drawTree(image, s, sim, small, plantOpacity, cache.tree);
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
    }
    drawWeather(p, s);
    drawMotes(p, s, sim);
}

}  // namespace

std::pair<Rgb, Rgb> skyColors(double k) {
    // Two straight runs meet at k = 0.5, where both give (58, 30, 22) at the top and (196, 92, 44)
    // at the bottom, so the sky does not jump between them.
    if (k < 0.5) {
        const double x = 2 * k;
        return {{round(246 - 188 * x), round(226 - 196 * x), round(196 - 174 * x)},
                {round(244 - 48 * x), round(190 - 98 * x), round(138 - 94 * x)}};
    }
    const double x = 2 * k - 1;
    return {{round(58 - 38 * x), round(30 - 14 * x), round(22 - 10 * x)},
            {round(196 - 150 * x), round(92 - 52 * x), round(44 - 9 * x)}};
}

// Pixels per plant unit: at a height of 232 it is 2 when small and 1.79 otherwise.
double plantScale(bool small, double height) { return small ? height / 116 : (25.0 / 28.0) * height / 116; }

Position bodyPosition(const GardenSim& sim, double w, double h) {
    const double k = sim.lightK;
    // Without a clock the light sets the height: the body sinks from 0.22 of the height at k = 0
    // to 0.5 at k = 0.5, then climbs to 0.2 at k = 1.
    if (!sim.clockHour) return {(0.8 + 0.06 * k) * w, k < 0.5 ? (0.22 + 0.56 * k) * h : (0.5 - 0.6 * (k - 0.5)) * h};
    // The second fmod brings negative hours into range: -1 becomes 23, and 25 becomes 1.
    const double hour = std::fmod(std::fmod(*sim.clockHour, 24) + 24, 24);
    // Day and night each have an arc of twelve hours, starting at 6 and at 18. At 3 in the morning
    // arc is 9, three quarters of the way across.
    const double arc = hour >= 6 && hour <= 18 ? hour - 6 : std::fmod(hour - 18 + 24, 24);
    const double q = arc / 12;
    // b is the horizon under the arc, a straight line between the skyline's heights at its two
    // ends, so a body rises and sets on the drawn outline. Halfway, at noon or midnight, it stands
    // in the middle at 24 of 116.
    const double b = 116 * mix(skylineFraction(20.0 / 230), skylineFraction(210.0 / 230), q);
    return {w * (20 + 190 * q) / 230, h * (b - (b - 24) * std::sin(kPi * q)) / 116};
}

void draw(QImage& image, const GardenSim& sim, bool small, const std::optional<GardenFrame>& frame, double moonPhase,
          double plantOpacity) {
    // An empty cache has no keys, so this overload paints every part anew and keeps nothing.
    GardenFrameCache fresh;
    draw(image, sim, small, frame, moonPhase, plantOpacity, fresh);
}

void draw(QImage& image, const GardenSim& sim, bool small, const std::optional<GardenFrame>& frame, double moonPhase,
          double plantOpacity, GardenFrameCache& cache) {
    if (image.width() <= 0 || image.height() <= 0) return;
    // Everything is laid out in the image's own pixels. A caller that marks the
    // image with a screen's pixel ratio would have every painter scale by it, so
    // the mark is lifted while drawing and put back after.
    const double ratio = image.devicePixelRatio();
    if (ratio != 1) image.setDevicePixelRatio(1);
    drawInPixels(image, sim, small, frame, moonPhase, plantOpacity, cache);
    if (ratio != 1) image.setDevicePixelRatio(ratio);
}

}  // namespace tarnwick::GardenRenderer
