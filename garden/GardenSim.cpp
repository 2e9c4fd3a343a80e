#include "garden/GardenSim.hpp"

#include <algorithm>
#include <cmath>

#include "garden/GardenCalendar.hpp"
#include "garden/GardenEasing.hpp"
#include "garden/GardenPlay.hpp"
#include "garden/TarnwickTree.hpp"

namespace tarnwick {
namespace {

constexpr double kSwayMs = 1150;

// The top of the drawn tree at a growth, in scene points above the plant's origin.
double drawnTop(double growth) {
    const TarnwickTree::Shape shape = TarnwickTree::shape(true, growth, 0);
    double top = shape.top;
    for (const auto& leaf : shape.leaves) top = std::max(top, leaf.tip.y);
    return top * 0.6 * GardenSim::drawScale(growth);
}

}  // namespace

double GardenSim::ease(TWKitCurve curve, double x) {
    const BezierPoints c = controlPoints(curve);
    return connectBezierValue(x, c.x1, c.y1, c.x2, c.y2);
}

double GardenSim::leanLimit(double g) {
    const double a = std::clamp((g - 5) * 0.5, 0.0, 1.0);
    const double b = std::clamp((g - 2) / 3, 0.0, 1.0);
    return 7 - 4.6 * smooth(b) - 0.6 * smooth(a);
}

double GardenSim::touchSway(double ms, double growth) {
    struct Key {
        double u, value;
    };
    static constexpr Key keys[] = {{0, 0}, {0.16, 1}, {0.42, -0.5}, {0.66, 0.24}, {0.85, -0.08}, {1, 0}};
    const double u = std::clamp(ms / kSwayMs, 0.0, 1.0);
    size_t i = 1;
    while (i + 1 < std::size(keys) && keys[i].u < u) ++i;
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    const double value = a.value + (b.value - a.value) * ease(TWKitCurve::inOut, (u - a.u) / (b.u - a.u));
    return value * leanLimit(growth);
}

double GardenSim::drawScale(double growth) {
    static constexpr TarnwickTree::Point scale[] = {{1, 2.7}, {2, 2.4}, {3, 1.9}, {4, 1.5}, {5, 1.22}, {6, 1.0}, {7, 0.98}};
    return TarnwickTree::piecewiseLinear(scale, growth);
}

double GardenSim::hourOfDay(double date, const GardenCalendar& calendar) {
    return calendar.hour(date) + calendar.minute(date) / 60.0;
}

double GardenSim::nightFactor(double hour) {
    const double h = std::fmod(std::fmod(hour, 24) + 24, 24);
    if (h >= 7 && h <= 17) return 0;
    if (h > 17 && h < 19) return (h - 17) * 0.5;
    if (h > 5 && h < 7) return 1 - (h - 5) * 0.5;
    return 1;
}

uint64_t GardenSim::next() {
    rngState_ += kGardenGamma;
    return gardenMix64(rngState_);
}

double GardenSim::random(double a, double b) {
    for (;;) {
        const double unit = double(next() & ((uint64_t(1) << 53) - 1)) * 0x1p-53;
        const double value = a + (b - a) * unit;
        if (value < b) return value;
    }
}

void GardenSim::settle() {
    lightK = lightTarget;
    wilt = wiltTarget;
    sunVisibility = clockVisibility ? clockVisibility->sun : 1 - lightTarget;
    moonVisibility = clockVisibility ? clockVisibility->moon : lightTarget;
    lightFrom = lightK;
    sunFrom = sunVisibility;
    moonFrom = moonVisibility;
    wiltFrom = wilt;
}

void GardenSim::calm() {
    touchStart.reset();
    returnStart.reset();
    touchSign = 1;
    for (auto& plant : plants) plant.lean = 0;
    motes.clear();
}

GardenWeatherPose GardenSim::restPose() const {
    return GardenWeatherPose::rest(TarnGarden::weatherKind(weather, wiltTarget));
}

void GardenSim::stepLight(double transition, TWKitCurve curve) {
    const double e = (t - lightStart) * 1000;
    lightK = e >= transition - 1e-9 ? lightTarget : lightFrom + (lightTarget - lightFrom) * ease(curve, e / transition);
    const double sunTarget = clockVisibility ? clockVisibility->sun : 1 - lightTarget;
    const double sunLength = reduceMotion ? 240 : 500;
    sunVisibility = e >= sunLength - 1e-9 ? sunTarget : sunFrom + (sunTarget - sunFrom) * ease(curve, e / sunLength);
    const double moonTarget = clockVisibility ? clockVisibility->moon : lightTarget;
    const double delay = reduceMotion ? 0 : 200;
    moonVisibility = e >= delay + transition - 1e-9
                         ? moonTarget
                         : moonFrom + (moonTarget - moonFrom) * ease(curve, (e - delay) / transition);
    const double w = (t - wiltStart) * 1000;
    wilt = w >= transition - 1e-9 ? wiltTarget : wiltFrom + (wiltTarget - wiltFrom) * ease(curve, w / transition);
}

void GardenSim::stepLean() {
    Plant& plant = plants.front();
    const double limit = leanLimit(plant.g);
    if (touchStart) {
        const double ms = (t - *touchStart) * 1000;
        plant.lean = touchSway(ms, plant.g) * touchSign;
        if (ms >= kSwayMs) touchStart.reset();
    } else if (drag) {
        plant.lean = std::clamp(drag->bend * limit, -limit, limit);
        returnStart.reset();
    } else if (hover) {
        plant.lean = std::clamp(hover->lean * limit, -limit, limit);
        returnStart.reset();
    } else if (plant.lean != 0) {
        if (!returnStart) {
            returnStart = t;
            returnFrom = plant.lean;
        }
        const double r = (t - *returnStart) * 1000;
        if (r >= 240 - 1e-9) {
            plant.lean = 0;
            returnStart.reset();
        } else {
            plant.lean = returnFrom * (1 - ease(TWKitCurve::soft, r / 240));
            if (plant.lean == 0) returnStart.reset();
        }
    }
}

void GardenSim::step(double dt) {
    dt = std::max(dt, 0.0);
    t += dt;
    if (still) {
        for (auto& plant : plants) plant.g = std::max(plant.gTarget, 0.0);
        settle();
        soak = 2;
        calm();
        return;
    }
    stepLight(reduceMotion ? 240 : 700, reduceMotion ? TWKitCurve::inOut : TWKitCurve::soft);
    soak = std::min(2.0, soak + 0.22 * dt * (weather == TarnGarden::Weather::rain ? 1.0 : 1.5));
    if (reduceMotion) {
        calm();
        return;
    }
    if (!plants.empty()) stepLean();
    for (auto& mote : motes) mote.life -= dt;
    std::erase_if(motes, [](const Mote& m) { return m.life <= 0; });
    for (auto& mote : motes) {
        mote.x += mote.vx * dt;
        mote.y += mote.vy * dt;
    }
}

void GardenSim::poke(double x) {
    if (still || reduceMotion || plants.empty()) return;
    touchStart = t;
    touchSign = x >= 0 ? -1 : 1;
    returnStart.reset();
    const double top = drawnTop(plants.front().g) / 116;
    for (int k = 0; k < 8; ++k) {
        Mote mote;
        mote.k = k;
        mote.max = (random(0, 1) * 1000 + 1400) / 1000;
        mote.life = mote.max;
        mote.ox = 0.5;
        mote.x = (random(0, 1) - 0.5) * 0.08;
        mote.y = top;
        mote.vx = (random(0, 1) - 0.5) * 0.05;
        mote.vy = random(0, 1) * 0.04 + 0.03;
        mote.r = random(0, 1) * 0.004 + 0.004;
        motes.push_back(mote);
    }
}

}  // namespace tarnwick
