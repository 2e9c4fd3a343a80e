#pragma once
// The garden's stored weather record, kept as JSON in the settings. Its date is
// kept as the JSON has it, seconds since 2001-01-01 00:00:00 UTC, so that a log
// reads back exactly as it was written.

#include <optional>
#include <string>
#include <vector>

#include "garden/TarnGarden.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

struct GardenWeatherLog {
    std::optional<std::string> lastWetDay;
    std::vector<std::string> dryDaysSeen;
    std::optional<TarnGarden::Weather> today;
    std::optional<std::string> todayDay;
    std::optional<double> lastCheck;  // seconds since 2001-01-01 UTC

    // The JSON object; absent values are left out, "dryDaysSeen" always written.
    Bytes toJson() const;
    // Nothing when the data is not such an object: "dryDaysSeen" missing, a value
    // of the wrong type, or a "today" that is none of the weather names.
    static std::optional<GardenWeatherLog> fromJson(ByteView bytes);

    bool operator==(const GardenWeatherLog&) const = default;
};

}  // namespace tarnwick
