#pragma once
// The health graph as a JSON document: one point per slot and the outages as
// [lower, upper] pairs, keys sorted, written atomically so a failed write
// leaves an earlier file as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/HealthGraphTimeline.hpp"

namespace tarnwick {

struct HealthGraphExport {
    static constexpr const char* formatName = "tarnwick.diagnostics.graph.v1";
    static constexpr const char* fileName = "Tarnwick-diagnostics-graph.json";

    struct Point {
        int second = 0;
        std::optional<double> frames;
        std::optional<double> onTimePercent;
        std::optional<double> milliseconds;
        bool operator==(const Point&) const = default;
    };

    std::string format = formatName;
    std::string sessionID;
    std::vector<Point> points;
    std::vector<std::vector<int>> outages;
    bool operator==(const HealthGraphExport&) const = default;

    static HealthGraphExport make(const HealthGraphTimeline& timeline, const std::string& sessionID);
    // Pretty-printed, keys sorted.
    std::string text() const;
    // Nothing when a field is missing or of the wrong kind.
    static std::optional<HealthGraphExport> read(const std::string& text);
    // False, with any old file untouched, when the write fails.
    bool write(const std::filesystem::path& file) const;
};

}  // namespace tarnwick
