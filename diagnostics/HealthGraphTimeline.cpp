/*
 * Reduces a session's samples to one per whole second, then walks the window once from the oldest
 * slot to the newest, carrying valid readings forward and noting silent runs. The memo stands in
 * front of that walk and repeats it only when its key changes. It returns a reference to its own
 * stored grid, so a later call with another key overwrites what an earlier caller still refers to.
 */
#include "diagnostics/HealthGraphTimeline.hpp"

#include <cmath>
#include <map>

namespace tarnwick {

namespace {

int64_t wholeSecond(double secondsSince1970) { return static_cast<int64_t>(std::trunc(secondsSince1970)); }

}  // namespace

HealthGraphTimeline HealthGraphTimeline::build(const std::vector<HealthSample>& samples, const std::string& sessionID,
                                               double now) {
    // With now at 1000.7 the window starts at second 700, and slot 300 is second 1000.
    const int64_t windowStart = wholeSecond(now) - (slotCount - 1);
    std::map<int64_t, const HealthSample*> picked;
    for (const HealthSample& sample : samples) {
        if (sample.sessionID != sessionID) continue;
        const int64_t second = wholeSecond(sample.time);
        if (second < windowStart || sample.time > now) continue;
        auto [it, inserted] = picked.try_emplace(second, &sample);
        // Samples need not come sorted: the later time within a second wins, and on equal times
        // the one further down the list.
        if (!inserted && !(it->second->time > sample.time)) it->second = &sample;
    }

    HealthGraphTimeline timeline;
    timeline.secondSlots.reserve(slotCount);
    Slot held;
    bool reported = false;
    constexpr int noGap = -1;
    int gapStart = noGap;  // the first silent slot after a report
    for (int i = 0; i < slotCount; ++i) {
        auto it = picked.find(windowStart + i);
        if (it != picked.end()) {
            const HealthSample& s = *it->second;
            // Silence from slot 10 until a report at 13 is three long and becomes {10, 13}; a
            // report at 12 would end it unmarked.
            if (gapStart != noGap && i - gapStart >= shortestOutage) timeline.outages.push_back({gapStart, i});
            gapStart = noGap;
            // Each reading is checked on its own, so a missing or out-of-range one keeps its
            // previous value while the others move on.
            if (s.framesShown && *s.framesShown >= 0) held.frames = static_cast<double>(*s.framesShown);
            if (s.onTimePercent && *s.onTimePercent >= 0 && *s.onTimePercent <= 100)
                held.steady = static_cast<double>(*s.onTimePercent);
            if (s.panelP50Ms && std::isfinite(*s.panelP50Ms) && *s.panelP50Ms >= 0) held.milliseconds = *s.panelP50Ms;
            reported = true;
        } else if (reported && gapStart == noGap) {
            gapStart = i;
        }
        timeline.secondSlots.push_back(held);
    }
    // A gap still open at the end runs up to 301, so one that starts at 298 is just long enough.
    if (gapStart != noGap && slotCount - gapStart >= shortestOutage) timeline.outages.push_back({gapStart, slotCount});
    return timeline;
}

std::optional<double> HealthGraphTimeline::value(const Slot& slot, Metric metric) {
    switch (metric) {
        case Metric::frames: return slot.frames;
        case Metric::steady: return slot.steady;
        case Metric::milliseconds: return slot.milliseconds;
    }
    return std::nullopt;
}

const HealthGraphTimeline& HealthGraphMemo::timeline(const std::vector<HealthSample>& samples,
                                                     const std::string& sessionID, double now) {
    Key key{sessionID, now, samples.size(),
            samples.empty() ? std::nullopt : std::optional<double>(samples.back().time)};
    if (key_ && *key_ == key) return timeline_;
    timeline_ = HealthGraphTimeline::build(samples, sessionID, now);
    key_ = std::move(key);
    ++builds_;
    return timeline_;
}

}  // namespace tarnwick
