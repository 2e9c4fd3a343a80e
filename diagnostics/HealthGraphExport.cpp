/*
 * Copies a built timeline into a plain document and carries that document to JSON text and back.
 * make fills the fields, text serialises them, write hands that text to the atomic file writer,
 * and read looks up the same keys that text puts out, so the two must change together. A reading
 * that is absent stays absent on the way out and back instead of turning into zero.
 */
#include "diagnostics/HealthGraphExport.hpp"

#include <nlohmann/json.hpp>

#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"

namespace tarnwick {

using nlohmann::json;

HealthGraphExport HealthGraphExport::make(const HealthGraphTimeline& timeline, const std::string& sessionID) {
    HealthGraphExport document;
    document.sessionID = sessionID;
    document.points.reserve(timeline.secondSlots.size());
    for (size_t i = 0; i < timeline.secondSlots.size(); ++i) {
        const auto& slot = timeline.secondSlots[i];
        // The slot's index becomes the second, so 300 is the current one, and the grid's steady
        // value goes out as onTimePercent. The braces fill Point by position, so its field order
        // matters here.
        document.points.push_back({static_cast<int>(i), slot.frames, slot.steady, slot.milliseconds});
    }
    for (const auto& outage : timeline.outages) document.outages.push_back({outage.lower, outage.upper});
    return document;
}

std::string HealthGraphExport::text() const {
    json::array_t points;
    for (const Point& p : this->points) {
        json point = {{"second", p.second}};
        // An empty reading leaves its key out altogether, which is why read asks for these three
        // as optional and for second as required.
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
    return readJsonRecord(text, [](const JsonObjectReader& document) {
        HealthGraphExport result;
        result.format = document.required<std::string>("format");
        result.sessionID = document.required<std::string>("sessionID");
        for (const auto& point : document.requiredObjectArray("points"))
            result.points.push_back(Point{point.required<int32_t>("second"), point.optional<double>("frames"),
                                          point.optional<double>("onTimePercent"),
                                          point.optional<double>("milliseconds")});
        for (const json& outage : jsonElements(document.requiredValue("outages"), "outages"))
            result.outages.push_back(jsonArrayAs<int32_t>(outage, "outages"));
        return result;
    });
}

bool HealthGraphExport::write(const std::filesystem::path& file) const {
    return HomePaths::writeFileAtomically(file, text());
}

}  // namespace tarnwick
