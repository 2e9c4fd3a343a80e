#include "diagnostics/HealthGraphExport.hpp"

#include <nlohmann/json.hpp>

#include "platform/HomePaths.hpp"

namespace tarnwick {

using nlohmann::json;

HealthGraphExport HealthGraphExport::make(const HealthGraphTimeline& timeline, const std::string& sessionID) {
    HealthGraphExport document;
    document.sessionID = sessionID;
    document.points.reserve(timeline.secondSlots.size());
    for (size_t i = 0; i < timeline.secondSlots.size(); ++i) {
        const auto& slot = timeline.secondSlots[i];
        document.points.push_back({static_cast<int>(i), slot.frames, slot.steady, slot.milliseconds});
    }
    for (const auto& outage : timeline.outages) document.outages.push_back({outage.lower, outage.upper});
    return document;
}

std::string HealthGraphExport::text() const {
    json::array_t points;
    for (const Point& p : this->points) {
        json point = {{"second", p.second}};
        if (p.frames) point["frames"] = *p.frames;
        if (p.onTimePercent) point["onTimePercent"] = *p.onTimePercent;
        if (p.milliseconds) point["milliseconds"] = *p.milliseconds;
        points.push_back(std::move(point));
    }
    // nlohmann's objects keep their keys sorted.
    json document = {{"format", format}, {"sessionID", sessionID}, {"points", points}, {"outages", outages}};
    return document.dump(2);
}

std::optional<HealthGraphExport> HealthGraphExport::read(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    for (const char* key : {"format", "sessionID", "points", "outages"})
        if (!document.contains(key)) return std::nullopt;
    if (!document["format"].is_string() || !document["sessionID"].is_string() || !document["points"].is_array() ||
        !document["outages"].is_array())
        return std::nullopt;
    HealthGraphExport result;
    result.format = document["format"].get<std::string>();
    result.sessionID = document["sessionID"].get<std::string>();
    auto number = [](const json& point, const char* key, std::optional<double>& out) {
        if (!point.contains(key)) return true;
        if (!point[key].is_number()) return false;
        out = point[key].get<double>();
        return true;
    };
    for (const json& point : document["points"]) {
        if (!point.is_object() || !point.contains("second") || !point["second"].is_number_integer()) return std::nullopt;
        Point p;
        p.second = point["second"].get<int>();
        if (!number(point, "frames", p.frames) || !number(point, "onTimePercent", p.onTimePercent) ||
            !number(point, "milliseconds", p.milliseconds))
            return std::nullopt;
        result.points.push_back(p);
    }
    for (const json& outage : document["outages"]) {
        if (!outage.is_array()) return std::nullopt;
        std::vector<int> bounds;
        for (const json& bound : outage) {
            if (!bound.is_number_integer()) return std::nullopt;
            bounds.push_back(bound.get<int>());
        }
        result.outages.push_back(std::move(bounds));
    }
    return result;
}

bool HealthGraphExport::write(const std::filesystem::path& file) const {
    return HomePaths::writeFileAtomically(file, text());
}

}  // namespace tarnwick
