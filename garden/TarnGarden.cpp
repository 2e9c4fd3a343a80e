/*
 * Stateless rules that turn light, growth and dry days into what the garden shows. Both stage
 * functions start from effectiveGrowth(), the larger of the tree's growth and the growth its light
 * hours earn, so neither can fall below what the hours give.
 */
#include "garden/TarnGarden.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "garden/GardenCalendar.hpp"
#include "garden/TarnwickTree.hpp"

namespace tarnwick::TarnGarden {

std::string_view toString(Weather weather) {
    switch (weather) {
        case Weather::clear: return "clear";
        case Weather::rain: return "rain";
        case Weather::snow: return "snow";
        case Weather::frost: return "frost";
    }
    return "clear";
}

std::optional<Weather> weatherFromString(std::string_view text) {
    for (Weather w : kAllWeathers)
        if (toString(w) == text) return w;
    return std::nullopt;
}

bool isWet(Weather weather) { return weather == Weather::rain || weather == Weather::snow; }

namespace {

// max(treeGrowth, growth of the hours); a NaN sum of hours counts as 0.
double effectiveGrowth(double sunHours, double moonHours, double treeGrowth) {
    const double fromHours = TarnwickTree::growthForHours(sunHours + moonHours);
    // std::max would return a NaN passed as its first argument, so the hours alone decide here.
    if (std::isnan(treeGrowth)) return fromHours;
    return std::max(treeGrowth, fromHours);
}

}  // namespace

StoryStage storyStage(double sunHours, double moonHours, double treeGrowth) {
    return gardenStageForGrowth(effectiveGrowth(sunHours, moonHours, treeGrowth));
}

int wickStage(double sunHours, double moonHours, double treeGrowth) {
    const double g = effectiveGrowth(sunHours, moonHours, treeGrowth);
    if (std::isnan(g) || g < 0) return 0;
    // Leaving before the cast also keeps an infinite growth away from the conversion to int.
    if (g >= 4) return 4;
    return static_cast<int>(g);
}

double dryness(int dryDays, bool wet, double hours) {
    if (wet) return 0;
    const double h = std::isnan(hours) ? 0.0 : hours;
    // Age runs from 0 at 3 hours to 1 at 4003; the square root makes it rise early, reaching 0.5
    // at 1003 hours.
    const double age = std::min(1.0, std::sqrt(std::max(0.0, h - 3) / 4000));
    // The first two dry days cost nothing. Ten dry days give 8/16 = 0.5 at age 0, but 8/32 = 0.25
    // at age 1.
    const double d = std::clamp((dryDays - 2) / (16 + 16 * age), 0.0, 1.0);
    return std::min(d, 0.85);
}

std::string dayKey(double date, const GardenCalendar& calendar) {
    const auto day = calendar.day(date);
    return fmt::format("{:04d}-{:02d}-{:02d}", day.year, day.month, day.day);
}

GardenWeatherKind weatherKind(Weather weather, double wiltTarget) {
    switch (weather) {
        case Weather::rain: return GardenWeatherKind::rain;
        case Weather::snow: return GardenWeatherKind::snow;
        case Weather::frost: return GardenWeatherKind::frost;
        // Only a clear sky can show thirst; a wilt of exactly 0.02 still counts as clear.
        case Weather::clear: return wiltTarget > 0.02 ? GardenWeatherKind::thirsty : GardenWeatherKind::clear;
    }
    return GardenWeatherKind::clear;
}

}  // namespace tarnwick::TarnGarden
