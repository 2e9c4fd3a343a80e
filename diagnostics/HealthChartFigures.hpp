#pragma once
// The health chart's figures: the top of each chart's scale, the value texts
// in the interface language and the labels of the seconds axis.

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsRows.hpp"
#include "diagnostics/HealthGraphTimeline.hpp"

namespace tarnwick::HealthChartFigures {

using Metric = HealthGraphTimeline::Metric;

// 100 for the on-time share; otherwise the largest value rounded up to a step
// of 20 (frames, at least 60) or 10 (milliseconds, at least 50).
double upperBound(const HealthGraphTimeline& timeline, Metric metric);
// One decimal for milliseconds unless `compact`, else none; with the unit.
std::string formattedValue(double value, Metric metric, bool compact, DisplaySenderLanguage language);
// "now" at 300, else the whole minutes before it.
std::string axisLabel(int second, const DiagnosticsTexts& texts);
const char* titleKey(Metric metric);

// What assistive technology reads of one mark of a chart, back to front: each
// outage band ("missing reports"), each line point (its minutes-ago label and
// value) and the now point. `first`..`last` is the span of seconds it covers.
struct MarkLabel {
    std::string label;
    std::string value;  // empty for a band
    int first = 0;
    int last = 0;
    std::optional<double> reading;  // the point's value; none for a band
};
std::vector<MarkLabel> markLabels(const HealthGraphTimeline& timeline, Metric metric, DisplaySenderLanguage language,
                                  const DiagnosticsTexts& texts);

}  // namespace tarnwick::HealthChartFigures
