/*
 * Walks arrivals in time order along a grid of refreshes at phase + index × period and predicts
 * which frame each refresh shows, which are superseded and which one is still waiting. That
 * prediction is then set beside the receiver's reported counts and, when given, its list of flips.
 * Times come in as seconds and are turned into integer nanoseconds first, so grid comparisons are
 * exact. Nothing is kept between calls.
 */
#include "session/PresentReplay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tarnwick {

namespace {

// The bound of 9.2e18 lies just under 2^63 (about 9.223e18), so the cast cannot overflow; NaN and
// infinity fail the finite test.
std::optional<int64_t> nanoseconds(double seconds) {
    const double ns = seconds * 1e9;
    if (!std::isfinite(ns) || ns >= 9.2e18 || ns <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(ns);
}

// C++ division truncates toward zero, which would misplace arrivals before the phase: -7 / 4 gives
// -1, corrected here to -2.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The time of refresh j; none when it does not fit 64 bits.
std::optional<int64_t> refreshTime(int64_t phaseNs, int64_t j, int64_t periodNs) {
    int64_t offset = 0, t = 0;
    if (__builtin_mul_overflow(j, periodNs, &offset) || __builtin_add_overflow(phaseNs, offset, &t)) return std::nullopt;
    return t;
}

// The index of the first refresh strictly after `at`.
int64_t refreshAfter(int64_t at, int64_t phaseNs, int64_t periodNs) {
    int64_t since = 0;
    if (__builtin_sub_overflow(at, phaseNs, &since)) return std::numeric_limits<int64_t>::max();
    // With phase 0 and period 16, arrivals at 95 and 96 give indices 6 and 7: one exactly on a
    // refresh is too late for it.
    return floorDiv(since, periodNs) + 1;
}

bool contains(const std::vector<int64_t>& list, int64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::string PresentReplayResult::missedSummary() const {
    return fmt::format("{} expected, {} actual", expectedMissedVBlanks, actualMissedVBlanks);
}

std::string PresentReplayResult::traceLine() const {
    return fmt::format("R,{},{},{},{},{},{}\n", expectedMissedVBlanks, actualMissedVBlanks, expectedSkipped,
                       actualSkipped, lateFlips, presented.size());
}

PresentReplayResult replayPresentTimes(std::vector<PresentReplayFrame> frames, int64_t reportedFrames,
                                       int64_t reportedMissed, const std::vector<PresentReplayFlip>& flips,
                                       int64_t windowEndNs, int64_t periodNs, int64_t phaseNs) {
    PresentReplayResult result;
    if (periodNs <= 0) return result;
    struct Arrival {
        int64_t sequence;
        int64_t at;
    };
    std::vector<Arrival> arrivals;
    for (const auto& frame : frames)
        if (auto at = nanoseconds(frame.arrivalTime); at && nanoseconds(frame.issueTime))
            arrivals.push_back({frame.sequence, *at});
    // Newest means latest to arrive, whatever the sequence number; on equal times the stable sort
    // lets the one later in the input win.
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });

    const size_t count = arrivals.size();
    const int64_t first = count ? arrivals.front().at : 0;
    int64_t j = refreshAfter(first, phaseNs, periodNs);
    size_t i = 0;
    int64_t skipped = 0;
    // Refreshes at which nothing has arrived show nothing: the walk jumps to
    // the first refresh after the next arrival, so a tiny period over a long
    // window costs no more than its frames.
    while (i < count) {
        const std::optional<int64_t> t = refreshTime(phaseNs, j, periodNs);
        if (!t || *t > windowEndNs) break;
        if (arrivals[i].at < *t) {
            size_t candidate = i++;
            // Arrivals at 5, 10 and 15 with a refresh at 16 present the third and add 2 to
            // skipped.
            for (; i < count && arrivals[i].at < *t; ++i, ++skipped) candidate = i;
            result.presented.push_back({arrivals[candidate].sequence, j});
            j += 1;
        } else {
            j = refreshAfter(arrivals[i].at, phaseNs, periodNs);
        }
    }
    // At most one frame ends up waiting; those it supersedes after the last refresh count as
    // skipped too.
    if (i < count && arrivals[i].at <= windowEndNs) {
        size_t candidate = i++;
        for (; i < count && arrivals[i].at <= windowEndNs; ++i, ++skipped) candidate = i;
        result.waiting.push_back(arrivals[candidate].sequence);
    }
    result.expectedSkipped = result.expectedMissedVBlanks = skipped;
    const int64_t shownOrWaiting = static_cast<int64_t>(result.waiting.size()) + reportedFrames;
    // Five arrivals with one waiting and three reported shown leave 1 skipped; the clamp keeps a
    // larger report from going negative.
    result.actualSkipped = std::max<int64_t>(0, static_cast<int64_t>(count) - shownOrWaiting);
    result.lateFlips = std::max<int64_t>(0, reportedMissed);
    result.actualMissedVBlanks = result.actualSkipped + result.lateFlips;
    // Only sequences are compared, not refresh indices. Without flips both lists stay empty, which
    // then says nothing about agreement.
    if (!flips.empty()) {
        std::vector<int64_t> presentedSequences, flipSequences;
        for (const auto& flip : result.presented) presentedSequences.push_back(flip.sequence);
        for (const auto& flip : flips) flipSequences.push_back(flip.sequence);
        for (int64_t s : presentedSequences)
            if (!contains(flipSequences, s)) result.missingPresents.push_back(s);
        for (int64_t s : flipSequences)
            if (!contains(presentedSequences, s)) result.unexpectedPresents.push_back(s);
    }
    return result;
}

}  // namespace tarnwick
