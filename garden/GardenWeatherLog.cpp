#include "garden/GardenWeatherLog.hpp"
#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace tarnwick {

namespace {

// The value under `key` when it is of the wanted kind; false when it is there
// and of another kind.
bool readOptionalString(const json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

Bytes GardenWeatherLog::toJson() const {
    json j = json::object();
    if (lastWetDay) j["lastWetDay"] = *lastWetDay;
    j["dryDaysSeen"] = dryDaysSeen;
    if (today) j["today"] = std::string(TarnGarden::toString(*today));
    if (todayDay) j["todayDay"] = *todayDay;
    if (lastCheck) j["lastCheck"] = *lastCheck;
    return bytesOf(j.dump());
}

std::optional<GardenWeatherLog> GardenWeatherLog::fromJson(ByteView bytes) {
    json j = parseBoundedJsonOrDiscarded(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    GardenWeatherLog log;
    auto days = j.find("dryDaysSeen");
    if (days == j.end() || !days->is_array()) return std::nullopt;
    for (const auto& d : *days) {
        if (!d.is_string()) return std::nullopt;
        log.dryDaysSeen.push_back(d.get<std::string>());
    }
    if (!readOptionalString(j, "lastWetDay", log.lastWetDay)) return std::nullopt;
    if (!readOptionalString(j, "todayDay", log.todayDay)) return std::nullopt;
    std::optional<std::string> today;
    if (!readOptionalString(j, "today", today)) return std::nullopt;
    if (today) {
        log.today = TarnGarden::weatherFromString(*today);
        if (!log.today) return std::nullopt;
    }
    if (auto it = j.find("lastCheck"); it != j.end()) {
        if (!it->is_number()) return std::nullopt;
        log.lastCheck = it->get<double>();
    }
    return log;
}

}  // namespace tarnwick
