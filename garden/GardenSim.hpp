#pragma once
// The animated garden's state between two frames. The scene sets the inputs
// (weather, growth, clock hour, night, wilt), steps the sim by the time since
// the last frame and hands it to the renderer. It reads no clock, store or
// setting: its only source of chance is its own sequence from the seed it was
// made with, so equal seeds and equal calls give equal sims. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "garden/GardenPlay.hpp"
#include "garden/TarnGarden.hpp"
#include "kit/KitTokens.hpp"

namespace tarnwick {

class GardenCalendar;

class GardenSim {
public:
    struct Plant {
        double lean = 0;  // degrees
        double g = 0;     // shown growth
        double gTarget = -1;
        bool operator==(const Plant&) const = default;
    };
    struct Mote {
        double ox = 0;  // origin, a fraction of the box width
        double x = 0, y = 0, vx = 0, vy = 0, r = 0;  // fractions of the box height
        double life = 0, max = 0;                    // seconds
        int k = 0;                                   // place in the burst
        bool operator==(const Mote&) const = default;
    };
    struct Hover {
        int p = 0;
        double lean = 0;
        bool operator==(const Hover&) const = default;
    };
    struct Drag {
        int p = 0;
        double bend = 0;
        bool operator==(const Drag&) const = default;
    };
    struct Visibility {
        double sun = 1, moon = 0;
        bool operator==(const Visibility&) const = default;
    };

    explicit GardenSim(uint64_t seed) : rngState_(seed) {}

    double t = 0;
    double lightK = 0;
    double lightTarget = 0;
    double wilt = 0;
    double wiltTarget = 0;
    double sunVisibility = 1;
    double moonVisibility = 0;
    double soak = 2;
    double wind = 0;
    TarnGarden::Weather weather = TarnGarden::Weather::clear;
    std::vector<Plant> plants;
    std::vector<Mote> motes;
    std::optional<Hover> hover;
    std::optional<Drag> drag;
    double sun = 0;   // hours of sunlight
    double moon = 0;  // hours of moonlight
    std::optional<double> clockHour;
    std::optional<Visibility> clockVisibility;
    bool still = false;
    bool reduceMotion = false;
    double lightStart = 0;
    double lightFrom = 0;
    double sunFrom = 1;
    double moonFrom = 0;
    double wiltStart = 0;
    double wiltFrom = 0;
    std::optional<double> touchStart;
    double touchSign = 1;
    std::optional<double> returnStart;
    double returnFrom = 0;

    // Field by field, the random sequence's place included.
    bool operator==(const GardenSim&) const = default;

    // Advances by `dt` seconds (negative counts as 0); the caller caps it at 0.033.
    void step(double dt);
    // Jumps every transition to its end.
    void settle();
    // Ends the sway and the spring-back, straightens the plants, clears the motes.
    void calm();
    // A click at x (-0.5...0.5 from the middle): a sway and a burst of eight motes.
    void poke(double x);
    // The rest pose of the present weather and wilt.
    GardenWeatherPose restPose() const;
    // A draw in [a, b) from the sim's own sequence.
    double random(double a, double b);

    static double ease(TWKitCurve curve, double x);
    // Degrees: 7 up to growth 2, 2.4 at 5, 1.8 from 7.
    static double leanLimit(double growth);
    static double touchSway(double ms, double growth);
    // The tree's drawing scale at a growth (before the 0.6 factor).
    static double drawScale(double growth);
    static double hourOfDay(double date, const GardenCalendar& calendar);
    static double nightFactor(double hour);

private:
    void stepLight(double transition, TWKitCurve curve);
    void stepLean();
    uint64_t next();

    uint64_t rngState_;
};

}  // namespace tarnwick
