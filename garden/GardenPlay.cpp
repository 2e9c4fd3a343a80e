#include "garden/GardenPlay.hpp"

#include <algorithm>
#include <cmath>

#include "garden/GardenEasing.hpp"
#include "garden/GardenSim.hpp"

namespace tarnwick {
namespace {

double mix(double a, double b, double t) { return a + (b - a) * t; }
double draw(uint64_t seed, uint64_t i) { return double(gardenMix64(seed + i * kGardenGamma) >> 11) * 0x1p-53; }

std::vector<GardenParticle> raindrops(uint64_t seed, double ms) {
    std::vector<GardenParticle> drops;
    drops.reserve(16);
    for (uint64_t i = 0; i < 16; ++i) {
        const double u = draw(seed, i);
        const double e = ms - u * 760;
        GardenParticle drop{14.0 * double(i) + 10, 0, 0};
        if (e >= 0 && e < 3040) {
            const double p = std::fmod(e, 760) / 760;
            drop.y = p * 94 - 10;
            drop.opacity = p < 0.1 ? 0.75 * p / 0.1 : p <= 0.85 ? 0.75 : 0.75 * (1 - p) / 0.15;
        }
        drops.push_back(drop);
    }
    return drops;
}

std::vector<GardenParticle> snowflakes(uint64_t seed, double ms) {
    struct Key {
        double f, dx, y;
    };
    static constexpr Key path[] = {{0, 0, -6}, {0.35, 5, 30}, {0.7, -4, 62}, {1, 3, 84}};
    std::vector<GardenParticle> flakes;
    flakes.reserve(14);
    for (uint64_t i = 0; i < 14; ++i) {
        const double u = draw(seed, i + 16);
        const double e = ms - u * 1400;
        const double home = 16.0 * double(i) + 12;
        GardenParticle flake{home, 0, 0};
        if (e >= 0 && e < 3200) {
            const double f = e / 3200;
            size_t k = 1;
            while (k + 1 < std::size(path) && path[k].f < f) ++k;
            const Key& a = path[k - 1];
            const Key& b = path[k];
            const double x = (f - a.f) / (b.f - a.f);
            flake = {home + mix(a.dx, b.dx, x), mix(a.y, b.y, x), f < 0.08 ? 0.95 * f / 0.08 : 0.95 * (1 - f) / 0.92};
        }
        flakes.push_back(flake);
    }
    return flakes;
}

}  // namespace

uint64_t gardenMix64(uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z;
}

GardenWeatherPose GardenWeatherPose::rest(GardenWeatherKind kind) {
    GardenWeatherPose pose;
    switch (kind) {
        case GardenWeatherKind::clear:
        case GardenWeatherKind::thirsty: break;
        case GardenWeatherKind::rain:
            pose.skyRain = 1;
            pose.sunOpacity = 0.25;
            break;
        case GardenWeatherKind::snow:
            pose.skyRain = 1;
            pose.snowCap = 1;
            pose.sunOpacity = 0.25;
            pose.frostLine = 0.7;
            break;
        case GardenWeatherKind::frost:
            pose.skyFrost = 1;
            pose.sunOpacity = 0.25;
            pose.frostLine = 1;
            break;
    }
    return pose;
}

GardenWeatherPose GardenWeatherPose::blend(const GardenWeatherPose& a, const GardenWeatherPose& b, double x) {
    GardenWeatherPose out;
    out.skyRain = mix(a.skyRain, b.skyRain, x);
    out.skyFrost = mix(a.skyFrost, b.skyFrost, x);
    out.snowCap = mix(a.snowCap, b.snowCap, x);
    out.sunOpacity = mix(a.sunOpacity, b.sunOpacity, x);
    out.frostLine = mix(a.frostLine, b.frostLine, x);
    out.glowScale = mix(a.glowScale, b.glowScale, x);
    out.glowOpacity = mix(a.glowOpacity, b.glowOpacity, x);
    return out;
}

GardenWeatherPose GardenPlay::pose(double ms) const {
    const GardenWeatherPose f = GardenWeatherPose::rest(fromKind);
    const GardenWeatherPose t = GardenWeatherPose::rest(kind);
    const double h = GardenSim::ease(TWKitCurve::soft, ms / 700);
    GardenWeatherPose out;
    out.skyRain = mix(f.skyRain, t.skyRain, h);
    out.skyFrost = mix(f.skyFrost, t.skyFrost, h);
    out.sunOpacity = mix(f.sunOpacity, t.sunOpacity, h);
    out.snowCap = mix(f.snowCap, t.snowCap, kind == GardenWeatherKind::snow
                                                 ? GardenSim::ease(TWKitCurve::soft, (ms - 1300) / 1300)
                                                 : h);
    const double frost = kind == GardenWeatherKind::snow    ? (ms - 2400) / 1200
                         : kind == GardenWeatherKind::frost ? (ms - 300) / 600
                                                            : ms / 600;
    out.frostLine = mix(f.frostLine, t.frostLine, clamp01(frost));
    if (kind == GardenWeatherKind::clear && !night) {
        const double w = GardenSim::ease(TWKitCurve::inOut, ms / 1400);
        const double x = w < 0.5 ? 2 * w : 2 - 2 * w;
        out.glowScale = 1 + 0.3 * x;
        out.glowOpacity = 0.25 + 0.15 * x;
    }
    if (kind == GardenWeatherKind::rain) out.drops = raindrops(seed, ms);
    if (kind == GardenWeatherKind::snow) out.flakes = snowflakes(seed, ms);
    return out;
}

}  // namespace tarnwick
