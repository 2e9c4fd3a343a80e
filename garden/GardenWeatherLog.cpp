/*
 * Writes the weather record as a JSON object and reads it back under the same keys, so a key
 * changed in one direction must change in the other.
 */
#include "garden/GardenWeatherLog.hpp"
#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace tarnwick {

Bytes GardenWeatherLog::toJson() const {
    json j = json::object();
    if (lastWetDay) j["lastWetDay"] = *lastWetDay;
    j["dryDaysSeen"] = dryDaysSeen;
    // Stored by name, so reordering the enum leaves old logs readable, but a changed name makes
    // them fail to load.
    if (today) j["today"] = std::string(TarnGarden::toString(*today));
    if (todayDay) j["todayDay"] = *todayDay;
    if (lastCheck) j["lastCheck"] = *lastCheck;
    return bytesOf(j.dump());
}

std::optional<GardenWeatherLog> GardenWeatherLog::fromJson(ByteView bytes) {
    return readJsonRecord(bytes, [](const JsonObjectReader& o) -> std::optional<GardenWeatherLog> {
        GardenWeatherLog log;
        log.dryDaysSeen = o.requiredArray<std::string>("dryDaysSeen");
        log.lastWetDay = o.optional<std::string>("lastWetDay");
        log.todayDay = o.optional<std::string>("todayDay");
        if (const auto today = o.optional<std::string>("today")) {
            log.today = TarnGarden::weatherFromString(*today);
            // An unknown name rejects the whole record, whereas an absent one just leaves today
            // empty.
            if (!log.today) return std::nullopt;
        }
        log.lastCheck = o.optional<double>("lastCheck");
        return log;
    });
}

}  // namespace tarnwick
