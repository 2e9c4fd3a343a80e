#pragma once
// The health chart's figures: the top of each chart's scale, the value texts
// in the interface language and the labels of the seconds axis.

#include <optional>
#include <string>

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

}  // namespace tarnwick::HealthChartFigures
