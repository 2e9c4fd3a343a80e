/*
 * Judges each feedback report as degraded, healthy or neither, and moves the load step by at most
 * one per report. Observation::from() filters the raw report, observe() updates the counters and
 * decides, and stepLimits() turns a step into capture limits. Going up takes a single degraded
 * report, going down a run of healthy ones, and both wait out the same pause after a change.
 */
#include "session/LiveAdapt.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPresentFeedback.hpp"

namespace tarnwick {

namespace {

bool finite(const std::optional<double>& value) { return value && std::isfinite(*value); }

// The glass figure is judged against the refresh period only for periods
// strictly between 1 ms and 50 ms.
bool glassAbove(const HealthAdaptor::Observation& o, double factor) {
    if (!finite(o.captureToGlassMs) || !finite(o.refreshMs)) return false;
    const double refresh = *o.refreshMs;
    if (!(refresh > 1 && refresh < 50)) return false;
    return *o.captureToGlassMs > factor * refresh;
}

}  // namespace

HealthAdaptor::Observation HealthAdaptor::Observation::from(const MonitorPresentFeedback& report) {
    Observation o;
    if (report.frames >= 10) {
        const double frames = static_cast<double>(report.frames);
        // 3 missed of 60 frames gives 95 percent, which is neither healthy (98 or more) nor
        // degraded (below 90).
        o.onTimePercent = (frames - static_cast<double>(std::max<int64_t>(report.missed, 0))) / frames * 100.0;
    }
    if (report.captureToGlassMs && std::isfinite(*report.captureToGlassMs) && *report.captureToGlassMs >= 0)
        o.captureToGlassMs = report.captureToGlassMs;
    if (report.refresh > 0) o.refreshMs = report.refresh;
    o.queueDepth = report.presentationQueueDepth;
    return o;
}

bool HealthAdaptor::isHealthy(const Observation& o) const {
    if (finite(o.onTimePercent) && *o.onTimePercent < kGoodOnTimePercent) return false;
    // Absent figures do not count against health, and the queue depth is not looked at here, so a
    // report can be healthy and degraded at once.
    return !glassAbove(o, kGoodGlassFactor);
}

bool HealthAdaptor::isDegraded(const Observation& o) const {
    if (finite(o.onTimePercent) && *o.onTimePercent < kBadOnTimePercent) return true;
    if (glassAbove(o, kBadGlassFactor)) return true;
    // The baseline is never negative, so the difference cannot overflow
    // whatever depth the receiver reports.
    return o.queueDepth && queueBaseline && *o.queueDepth >= *queueBaseline &&
           *o.queueDepth - *queueBaseline >= kQueueGrowth;
}

std::optional<int> HealthAdaptor::observe(const Observation& o, double now) {
    if (!finite(o.onTimePercent) && !finite(o.captureToGlassMs)) return std::nullopt;
    samples += 1;
    // The baseline is the lowest depth seen so far and is lowered before the judgement, so a new
    // low cannot count as growth. With a baseline of 1, a depth of 3 is degraded.
    if (o.queueDepth && *o.queueDepth >= 0)
        queueBaseline = queueBaseline ? std::min(*queueBaseline, *o.queueDepth) : *o.queueDepth;
    const bool degraded = isDegraded(o);
    const bool healthy = isHealthy(o);
    // A report between the two bounds also ends the run. The run keeps counting during the pause
    // below, so a step down can follow as soon as the pause is over.
    goodRun = degraded || !healthy ? 0 : goodRun + 1;
    if (samples < kSamplesBeforeDeciding) return std::nullopt;
    if (lastChangeAt && now - *lastChangeAt < kSecondsBetweenChanges) return std::nullopt;
    int next = step;
    if (degraded && step < kHighestStep)
        next = step + 1;
    else if (healthy && !degraded && goodRun >= kGoodRunForStepDown && step > 0)
        next = step - 1;
    else
        return std::nullopt;
    step = next;
    lastChangeAt = now;
    // The next step down has to earn a full new run.
    goodRun = 0;
    return step;
}

// For depth 8 at 60 fps the steps give 8 and 60, 4 and 60, 2 and 30, then 1 and 30. A depth above
// the limit is clamped before it is divided, so 12 gives the same row.
std::pair<int, int> HealthAdaptor::stepLimits(int step, int queueDepth, int frameRate) {
    const int d = std::clamp(queueDepth, 1, kQueueDepthLimit);
    const int f = std::max(frameRate, 0);
    // A rate of 1 stays 1, since halving it would give 0; zero or negative rates give 0.
    const int halvedRate = frameRate > 1 ? f / 2 : (frameRate == 1 ? 1 : 0);
    if (step <= 0) return {d, f};
    if (step == 1) return {queueDepth < 2 ? 1 : d / 2, f};
    if (step == 2) return {queueDepth >= 4 ? d / 4 : 1, halvedRate};
    return {1, halvedRate};
}

bool HealthAdaptor::liveAdaptEnabled(const UserDefaults& defaults) {
    return defaults.storedBool(kSettingKey).value_or(false);
}

std::string liveAdaptLine(int step, int queueDepth, int maxFPS) {
    return fmt::format("Tarnwick: live adapt step {}: capture queue depth {}, max fps {}", step, queueDepth, maxFPS);
}

}  // namespace tarnwick
