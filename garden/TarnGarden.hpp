#pragma once
// The garden's weather and story stages, and the small pure functions that turn
// light and growth into a stage, a mascot stage for the receiver or a degree of
// dryness.

#include <optional>
#include <string>
#include <string_view>

#include "garden/GardenStage.hpp"

namespace tarnwick {

class GardenCalendar;

namespace TarnGarden {

enum class Weather { clear, rain, snow, frost };
inline constexpr Weather kAllWeathers[] = {Weather::clear, Weather::rain, Weather::snow, Weather::frost};

std::string_view toString(Weather weather);
// Exactly one of the four names, else nothing.
std::optional<Weather> weatherFromString(std::string_view text);
// Rain and snow.
bool isWet(Weather weather);

// The same seven stages as the growth scale's.
using StoryStage = GardenStage;

// The stage of max(treeGrowth, growth of the light hours).
StoryStage storyStage(double sunHours, double moonHours, double treeGrowth);
// The mascot stage sent to the receiver: that stage capped at 4.
int wickStage(double sunHours, double moonHours, double treeGrowth);
// How strongly the plant wilts, 0...0.85; older trees bear drought longer.
double dryness(int dryDays, bool wet, double hours);
// "YYYY-MM-DD" of the date's day in the calendar.
std::string dayKey(double date, const GardenCalendar& calendar);
// The scene's weather kind for the garden's weather and the plant's wilt target.
GardenWeatherKind weatherKind(Weather weather, double wiltTarget);

}  // namespace TarnGarden
}  // namespace tarnwick
