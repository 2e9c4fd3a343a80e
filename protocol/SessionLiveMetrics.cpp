/*
 * Turns feedback reports into the figures shown to the views, in three stages. Each report updates
 * a short window, from which the current figures are computed; credible ones are copied into
 * held_, and publish passes held_ on to the observable values. Reports and the timer share one
 * publishing limit through lastPublished_. Silence clears the window and current figures but not
 * the held ones; only reset clears those as well.
 */
#include "protocol/SessionLiveMetrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

// Rounds halves away from zero. The counts come from the receiver, so a
// figure beyond the range of int is held at the range's end.
int rounded(double value) {
    const double r = std::round(value);
    // Both comparisons are negated so that NaN is caught too and ends up at the lowest int.
    // Converting an out-of-range double to int would be undefined behaviour.
    if (!(r > double(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
    if (!(r < double(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
    return int(r);
}

}  // namespace

void SessionLiveMetrics::applyPresentFeedback(const MonitorPresentFeedback& f, double t) {
    presentLockTelemetry_.record(f, t);
    lastFeedbackAt_ = t;

    // A gap restarts the window: its figures would span the idle time.
    if (!window_.empty() && t - window_.back().at > 1.0) window_.clear();
    // A report without frames adds no entry, yet it has already renewed lastFeedbackAt_, so tick
    // does not take the session for silent.
    if (f.frames > 0) {
        window_.push_back({f.frames, f.cadence1, f.cadence2, f.cadence34, f.contentSteps, f.contentLate, t});
        if (window_.size() > windowCapacity) window_.erase(window_.begin(), window_.end() - windowCapacity);
    }
    currentShownFPS_ = windowShownFPS();
    currentCadencePercent_ = windowCadencePercent();
    currentGlassMs_.reset();
    if (f.captureToGlassMs && std::isfinite(*f.captureToGlassMs) && *f.captureToGlassMs >= 0) currentGlassMs_ = f.captureToGlassMs;

    // A window showing far fewer frames than the panel refreshes is an idle
    // picture, not a slow one: keep the last credible figures on show.
    std::optional<double> rate = f.refresh > 0 ? std::optional(1000 / f.refresh) : held_.refreshHz;
    const double threshold = rate ? 0.25 * *rate : 15;
    const bool credible = currentShownFPS_ && *currentShownFPS_ >= threshold;
    // A figure that is not credible is still taken when nothing is held yet, so the views get a
    // first value even from an idle picture.
    if (currentShownFPS_ && (credible || !held_.shownFPS)) held_.shownFPS = currentShownFPS_;
    if (currentCadencePercent_ && (credible || !held_.cadence)) held_.cadence = currentCadencePercent_;
    if (currentGlassMs_ && (credible || !held_.glassMs)) held_.glassMs = currentGlassMs_;
    if (f.refresh > 0) held_.refreshHz = 1000 / f.refresh;

    if (t - lastPublished_ >= 1.0) publish(t);
}

std::optional<int> SessionLiveMetrics::windowShownFPS() const {
    if (window_.size() < 2) return std::nullopt;
    const double span = window_.back().at - window_.front().at;
    if (span < 1.0) return std::nullopt;
    double frames = 0;
    // Starts at 1 because the first entry's frames came before its own time stamp and lie outside
    // the span. Three reports of 30 frames at 0, 0.5 and 1.0 s give 60 / 1.0 = 60; counting the
    // first would give 90.
    for (size_t i = 1; i < window_.size(); ++i) frames += double(window_[i].frames);
    return rounded(frames / span);
}

// Prefers content steps and falls back to refresh counts only when some entry lacks the step
// counts; too few steps give nothing, not the fallback. An empty window takes the first branch and
// ends there with zero steps. For example, 200 steps with 5 late are 97.5 percent, rounded to 98.
std::optional<int> SessionLiveMetrics::windowCadencePercent() const {
    const bool contentCounts = std::all_of(window_.begin(), window_.end(), [](const Entry& e) { return e.steps && e.late; });
    if (contentCounts) {
        double steps = 0, late = 0;
        for (const auto& e : window_) {
            steps += double(*e.steps);
            late += double(*e.late);
        }
        if (steps < 10 || late < 0 || steps < late) return std::nullopt;
        return rounded((steps - late) * 100 / steps);
    }
    const bool refreshCounts = std::all_of(window_.begin(), window_.end(), [](const Entry& e) { return e.one && e.two && e.threeOrFour; });
    if (!refreshCounts) return std::nullopt;
    double frames = 0, one = 0, two = 0, threeOrFour = 0;
    for (const auto& e : window_) {
        frames += double(e.frames);
        one += double(*e.one);
        two += double(*e.two);
        threeOrFour += double(*e.threeOrFour);
    }
    if (frames < 1 || one < 0 || two < 0 || threeOrFour < 0) return std::nullopt;
    const double counted = one + two + threeOrFour;
    // Too few frames accounted for: the split says little.
    if (counted <= 0 || counted < 0.8 * frames) return std::nullopt;
    // With 90 frames held for one refresh, 6 for two and 4 for three or four, 100 are counted. Out
    // of 110 frames that passes the 80 percent test (88), and the result is 90.
    return rounded(one * 100 / counted);
}

void SessionLiveMetrics::publish(double now) {
    lastPublished_ = now;
    shownFPS.setIfChanged(held_.shownFPS);
    cadencePercent.setIfChanged(held_.cadence);
    // Whole milliseconds are compared: 12.2 to 12.4 changes nothing, 12.4 to 12.6 is published.
    // The has_value test must come first, as it ensures held_.glassMs is set when it is
    // dereferenced.
    const auto shown = glassMs.get();
    // Sub-millisecond changes are not worth a redraw.
    if (shown.has_value() != held_.glassMs.has_value() || (shown && std::round(*shown) != std::round(*held_.glassMs)))
        glassMs.set(held_.glassMs);
    refreshHz.setIfChanged(held_.refreshHz);
}

void SessionLiveMetrics::tick(double now) {
    if (lastFeedbackAt_ && now - *lastFeedbackAt_ > 2.0) {
        // Emptying the window keeps frames from before the silence out of the next figures. held_
        // stays, so the views go on showing the last values.
        window_.clear();
        currentShownFPS_.reset();
        currentCadencePercent_.reset();
        currentGlassMs_.reset();
    }
    if (now - lastPublished_ >= 1.0) publish(now);
}

void SessionLiveMetrics::reset() {
    window_.clear();
    // Needed for a new run as well: the telemetry ignores reports older than its newest one.
    presentLockTelemetry_.clear();
    currentShownFPS_.reset();
    currentCadencePercent_.reset();
    currentGlassMs_.reset();
    held_ = {};
    // Minus infinity lets the very next report or tick publish without waiting a second.
    lastPublished_ = -std::numeric_limits<double>::infinity();
    lastFeedbackAt_.reset();
    shownFPS.set(std::nullopt);
    cadencePercent.set(std::nullopt);
    glassMs.set(std::nullopt);
    refreshHz.set(std::nullopt);
    // Passing nothing clears the latency but returns before the histogram is touched, so its
    // samples are emptied separately below.
    setInputLatency(std::nullopt);
    auto histogram = inputLatencyHistogram.get();
    histogram.samples.clear();
    inputLatencyHistogram.set(std::move(histogram));
    tilePerformance.set(std::nullopt);
}

void SessionLiveMetrics::updateTransportDiagnostics(const std::optional<ConnectionDiagnostics::TransportInterval>& interval) {
    std::optional<ConnectionDiagnostics::TransportDisplayValues> values;
    if (interval) values.emplace(*interval);
    transportDiagnostics.setIfChanged(std::move(values));
}

void SessionLiveMetrics::updateTilePerformance(const TilePerformanceCounters& counters) {
    // Counters without a frame are ignored, so the last real ones stay on show until reset.
    if (counters.frames < 1) return;
    tilePerformance.setIfChanged(counters);
}

void SessionLiveMetrics::setInputLatency(std::optional<double> ms) {
    inputLatencyMs.set(ms);
    if (!ms) return;
    auto histogram = inputLatencyHistogram.get();
    histogram.record(*ms);
    inputLatencyHistogram.set(std::move(histogram));
}

std::optional<std::string_view> SessionLiveMetrics::pictureQualityKey(std::optional<int> cadence, std::optional<int> fps,
                                                                      std::optional<double> refresh) {
    // Gives no verdict unless at least 80 percent of the refresh rate is shown: at 60 Hz, 47
    // frames per second yields nothing. Above that, a cadence of 98 is excellent, 90 to 97 good,
    // and anything lower struggling.
    if (!cadence || !fps || !refresh || *refresh <= 0 || *fps < 0.8 * *refresh) return std::nullopt;
    if (*cadence > 97) return "sender.home.picture_excellent";
    if (*cadence >= 90) return "sender.home.picture_good";
    return "sender.home.picture_struggling";
}

std::string SessionLiveMetrics::presentLockLogLine(double now) const {
    return ConnectionDiagnostics::PresentLockTelemetry::logLine(presentLockTelemetry_.recentSummary(now));
}

}  // namespace tarnwick
