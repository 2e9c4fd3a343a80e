/*
 * Keeps a short, time-ordered list of feedback reports and condenses it on demand. record prunes
 * by age and then by count, while recentSummary filters by time again, since reports go on ageing
 * between calls. Each summary figure skips the reports that lack usable inputs for it, so one
 * incomplete report does not blank the others.
 */
#include "protocol/PresentLockTelemetry.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tarnwick::ConnectionDiagnostics {

void PresentLockTelemetry::record(const MonitorPresentFeedback& feedback, double at) {
    if (!std::isfinite(at)) return;
    // Equal times are accepted. The order matters because recentSummary takes the last entry of
    // its window as the newest.
    if (!samples_.empty() && at < samples_.back().at) return;
    std::erase_if(samples_, [at](const Sample& s) { return at - s.at > windowSeconds; });
    samples_.push_back({feedback, at});
    if (samples_.size() > maxSamples) samples_.erase(samples_.begin(), samples_.end() - maxSamples);
}

PresentLockTelemetry::Summary PresentLockTelemetry::recentSummary(double now) const {
    Summary summary;
    if (!std::isfinite(now)) return summary;
    std::vector<const MonitorPresentFeedback*> window;
    for (const auto& s : samples_)
        if (s.at <= now && now - s.at <= windowSeconds) window.push_back(&s.feedback);
    if (window.empty()) return summary;

    // Taken from the newest report alone: if that one lacks the flag, the summary has none, even
    // when an older report carried it.
    summary.presentLockActive = window.back()->presentLockActive;

    // Locked share: only reports whose two counts make sense together.
    double frames = 0, active = 0;
    bool counted = false;
    for (const auto* f : window) {
        if (!f->presentLockFrames || !f->presentLockActiveFrames) continue;
        if (*f->presentLockFrames == 0 || *f->presentLockFrames < *f->presentLockActiveFrames) continue;
        // Summing counts weights each report by its frames: 60 of 120 and 30 of 40 give 90 of 160,
        // or 56.25 percent, where averaging the two shares would give 62.5.
        frames += double(*f->presentLockFrames);
        active += double(*f->presentLockActiveFrames);
        counted = true;
    }
    if (counted) summary.presentLockActivePercent = 100 * active / frames;

    // The phase groups pooled into one population standard deviation.
    double n = 0, mean = 0, sumSquares = 0;
    for (const auto* f : window) {
        if (!f->phaseSamples || *f->phaseSamples == 0) continue;
        if (!f->phaseMeanMs || !std::isfinite(*f->phaseMeanMs)) continue;
        if (!f->phaseJitterStdDevMs || !std::isfinite(*f->phaseJitterStdDevMs) || *f->phaseJitterStdDevMs < 0) continue;
        const double k = double(*f->phaseSamples), m = *f->phaseMeanMs, s = *f->phaseJitterStdDevMs;
        const double total = n + k;
        // Adds the spread within the group and the distance between its mean and the running one,
        // so this must run before mean is updated. Two groups of 10 samples with means 0 and 2 and
        // deviation 1 give 10, then 20 + 10 more; the root of 40 / 20 is about 1.414.
        sumSquares += (n / total) * (m - mean) * (m - mean) * k + k * s * s;
        mean += (k / total) * (m - mean);
        n = total;
    }
    if (n > 0) {
        const double root = std::sqrt(sumSquares / n);
        if (std::isfinite(root)) summary.phaseJitterStdDevMs = root;
    }

    uint64_t never = 0;
    bool any = false, overflow = false;
    for (const auto* f : window) {
        if (!f->arrivedNeverPresented) continue;
        any = true;
        if (__builtin_add_overflow(never, *f->arrivedNeverPresented, &never)) overflow = true;
    }
    // No report with the count leaves the figure absent, which differs from a reported zero. A sum
    // that overflowed is dropped, since never then holds a wrapped value.
    if (any && !overflow) summary.arrivedNeverPresented = never;
    return summary;
}

std::string PresentLockTelemetry::logLine(const Summary& summary) {
    auto figure = [](const std::optional<double>& v) { return v ? fmt::format("{:.3f}", *v) : std::string("-"); };
    return fmt::format("presentLockActive={} presentLockActivePercent={} phaseJitterStdDevMs={} arrivedNeverPresented={}",
                       summary.presentLockActive ? (*summary.presentLockActive ? "yes" : "no") : "-",
                       figure(summary.presentLockActivePercent), figure(summary.phaseJitterStdDevMs),
                       summary.arrivedNeverPresented ? fmt::format("{}", *summary.arrivedNeverPresented) : std::string("-"));
}

}  // namespace tarnwick::ConnectionDiagnostics
