#pragma once
// A garden on an in-memory settings store, a UTC calendar, a scripted night
// light and a manual clock for uptime and wall time alike.

#include <memory>
#include <string>

#include "garden/GardenCalendar.hpp"
#include "garden/NightShift.hpp"
#include "garden/WickGarden.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick::testing {

// 5 March 2026 00:00:00 UTC.
inline constexpr double kGardenDay = 1772668800.0;
inline double at(int hour, int minute, int second = 0) { return kGardenDay + hour * 3600 + minute * 60 + second; }

struct GardenWorld {
    ManualClock uptime{5000};
    double wall = at(12, 0);
    NightShiftStatus nightLight = NightShiftStatus::unavailable;
    int nightLightReads = 0;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<NightShiftCache> night = std::make_shared<NightShiftCache>(
        [this] {
            ++nightLightReads;
            return nightLight;
        },
        [this] { return uptime.now(); });

    std::shared_ptr<WickGarden> makeGarden() {
        return std::make_shared<WickGarden>(defaults, GardenCalendar::inTimeZone("UTC"), false, night);
    }
    // Moves the wall clock and the uptime together.
    void pass(double seconds) {
        wall += seconds;
        uptime.advance(seconds);
    }
    GardenTime time() {
        return GardenTime{[this] { return wall; }, [this] { return uptime.now(); }};
    }
};

}  // namespace tarnwick::testing
