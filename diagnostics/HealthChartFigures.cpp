/*
 * Works out the scale, the labels and the marks of the five-minute health chart from its timeline
 * of one-second slots. Positions run from 0 to 300, where 300 is now. Figures go through
 * diagnosticsNumber(), so they follow the interface language, and markLabels() combines them with
 * axisLabel() for each mark.
 */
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
    // Rounds the largest value up to a whole step but never below the floor, so a quiet chart
    // keeps its scale. A peak of 61 frames gives 80, one of 52.3 ms gives 60, and no values give
    // 60 or 50.
    return std::max(floor, std::ceil(largest / step) * step);
}

std::string formattedValue(double value, Metric metric, bool compact, DisplaySenderLanguage language) {
    // Only milliseconds in the full form get a decimal: 12.34 reads "12.3 ms", or "12 ms" when
    // compact.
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
    // Whole minutes, rounded down: second 0 gives 5, second 90 gives 3, second 240 gives 1.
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

std::vector<MarkLabel> markLabels(const HealthGraphTimeline& timeline, Metric metric, DisplaySenderLanguage language,
                                  const DiagnosticsTexts& texts) {
    std::vector<MarkLabel> marks;
    // Outages come first in the list and carry a span but no value; their end is held to the
    // chart's right edge at 300.
    for (const auto& outage : timeline.outages)
        marks.push_back({texts("sender.diagnostics.missing_reports", {}), "", outage.lower, std::min(outage.upper, 300), {}});
    for (size_t i = 0; i < timeline.secondSlots.size(); ++i) {
        const auto value = HealthGraphTimeline::value(timeline.secondSlots[i], metric);
        // A slot without a value for this metric gets no mark, though the index still counts as
        // its second.
        if (!value) continue;
        const int second = static_cast<int>(i);
        marks.push_back({axisLabel(second, texts), formattedValue(*value, metric, false, language), second, second, value});
    }
    // The newest slot is marked a second time at 300: with 300 slots it stands at second 299 and
    // again at the edge as "now". The check for empty slots comes first because back() needs an
    // element.
    if (!timeline.secondSlots.empty())
        if (const auto last = HealthGraphTimeline::value(timeline.secondSlots.back(), metric))
            marks.push_back({texts("sender.diagnostics.now", {}), formattedValue(*last, metric, false, language), 300, 300, last});
    return marks;
}

}  // namespace tarnwick::HealthChartFigures
