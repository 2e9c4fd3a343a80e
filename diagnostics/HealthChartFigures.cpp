#include "diagnostics/HealthChartFigures.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick::HealthChartFigures {

double upperBound(const HealthGraphTimeline& timeline, Metric metric) {
    if (metric == Metric::steady) return 100;
    double largest = 0;
    for (const auto& slot : timeline.secondSlots)
        if (auto v = HealthGraphTimeline::value(slot, metric)) largest = std::max(largest, *v);
    const double step = metric == Metric::frames ? 20 : 10;
    const double floor = metric == Metric::frames ? 60 : 50;
    return std::max(floor, std::ceil(largest / step) * step);
}

std::string formattedValue(double value, Metric metric, bool compact, DisplaySenderLanguage language) {
    const int digits = metric == Metric::milliseconds && !compact ? 1 : 0;
    const std::string number = diagnosticsNumber(value, digits, language);
    switch (metric) {
        case Metric::steady: return number + "%";
        case Metric::frames: return number + " fps";
        case Metric::milliseconds: return number + " ms";
    }
    return number;
}

std::string axisLabel(int second, const DiagnosticsTexts& texts) {
    if (second >= 300) return texts("sender.diagnostics.now", {});
    return texts("sender.diagnostics.minutes_ago", {{"minutes", std::to_string((300 - second) / 60)}});
}

const char* titleKey(Metric metric) {
    switch (metric) {
        case Metric::frames: return "sender.diagnostics.frames_shown";
        case Metric::steady: return "sender.diagnostics.on_time";
        case Metric::milliseconds: return "sender.diagnostics.panel_delay";
    }
    return "";
}

}  // namespace tarnwick::HealthChartFigures
