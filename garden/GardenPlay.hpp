#pragma once
// A weather change while it plays, and the pose of the garden's weather at a
// moment of it: skies, snow and frost on the ground, the glow of the sun and
// the raindrops and snowflakes. Pure values; the drops and flakes of a play
// come from its seed alone.

#include <cstdint>
#include <vector>

#include "garden/GardenStage.hpp"
#include "kit/MotionPolicy.hpp"

namespace tarnwick {

// A raindrop or a snowflake, in the 230 × 116 scene units.
struct GardenParticle {
    double x = 0;
    double y = 0;
    double opacity = 0;
    bool operator==(const GardenParticle&) const = default;
};

struct GardenWeatherPose {
    double skyRain = 0;
    double skyFrost = 0;
    double snowCap = 0;
    double sunOpacity = 1;
    double frostLine = 0;
    double glowScale = 1;
    double glowOpacity = 0.25;
    std::vector<GardenParticle> drops;
    std::vector<GardenParticle> flakes;
    bool operator==(const GardenWeatherPose&) const = default;

    // The resting pose of a weather kind.
    static GardenWeatherPose rest(GardenWeatherKind kind);
    // The seven numbers mixed linearly by x; no drops or flakes.
    static GardenWeatherPose blend(const GardenWeatherPose& a, const GardenWeatherPose& b, double x);
};

struct GardenFrame {
    GardenWeatherPose weather;
    bool operator==(const GardenFrame&) const = default;
};

struct GardenPlay {
    GardenStage from = GardenStage::seed;
    GardenStage to = GardenStage::seed;
    GardenWeatherKind fromKind = GardenWeatherKind::clear;
    GardenWeatherKind kind = GardenWeatherKind::clear;
    TWKitMotionMode mode = TWKitMotionMode::full;
    uint64_t seed = 0;
    bool night = false;
    double milliseconds = 0;  // the play's length
    bool operator==(const GardenPlay&) const = default;

    // The pose `ms` after the play began; its length is not read.
    GardenWeatherPose pose(double ms) const;
};

struct GardenGrowthPlay {
    double from = 0;
    double to = 0;
    TWKitMotionMode mode = TWKitMotionMode::full;
    bool operator==(const GardenGrowthPlay&) const = default;
};

// The SplitMix64 step: the golden ratio in 64 bits.
inline constexpr uint64_t kGardenGamma = 0x9E3779B97F4A7C15ull;
// The SplitMix64 output function.
uint64_t gardenMix64(uint64_t z);

}  // namespace tarnwick
