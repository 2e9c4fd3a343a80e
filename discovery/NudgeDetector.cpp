/*
 * Decides from periodic samples of port widths and link state when to nudge, using only the times
 * passed in. Each plugged port has an episode that step() carries through rounds of nudges until
 * it is finished by its last round, a link or a stand-down. streamingReset() and wakeRearm() end
 * or renew episodes between samples, and wakeState() sums them up for display. The outage record
 * compares samples in its own way and shares no state with the detector.
 */
#include "discovery/NudgeDetector.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "platform/Environment.hpp"

namespace tarnwick {

std::string toString(CableWakeState state) {
    switch (state) {
        case CableWakeState::noAdapter: return "noAdapter";
        case CableWakeState::nudging: return "nudging";
        case CableWakeState::nudgesDone: return "nudgesDone";
        case CableWakeState::linked: return "linked";
    }
    return "noAdapter";
}

// With a sample every second and a plug at 0, nudges fall at 3, 4, 5, then 135 to 137, 437 to 439
// and 1339 to 1341, twelve in all.
double nudgeRoundGap(int completedRounds) {
    switch (completedRounds) {
        case 1: return 130;
        case 2: return 300;
        case 3: return 900;
        default: return 900;
    }
}

std::vector<NudgeDetector::Action> NudgeDetector::step(const PortWidths& widths, bool hasXDomainLink, bool standDown,
                                                       double now) {
    bool lostLink = lastXDomainLink_.value_or(false) && !hasXDomainLink;
    lastXDomainLink_ = hasXDomainLink;
    // A link lost since the last sample overrides both the stand-down and a pending suppression,
    // so nudging starts anew at once in that case.
    bool stopAll = hasXDomainLink || ((standDown || suppressNextSample_) && !lostLink);
    suppressNextSample_ = false;
    std::vector<Action> actions;
    for (const auto& [port, width] : widths) {
        if (width > 0) {
            auto prev = previousWidths_.find(port);
            // A port starts an episode when its width rises from 0 or it is first seen, not on
            // later changes between positive widths. A lost link restarts the ports that stayed
            // plugged.
            if (prev == previousWidths_.end() || prev->second == 0 || lostLink) restartEpisode(port, now);
        } else {
            episodes_.erase(port);
        }
        previousWidths_[port] = width;
        auto it = episodes_.find(port);
        if (it == episodes_.end()) continue;
        Episode& e = it->second;
        if (stopAll) {
            // This also ends an episode started a few lines above. As the width is already
            // recorded, the port does not start again by itself when the stand-down ends.
            e.finished = true;
            continue;
        }
        if (e.finished || now - e.pluggedAt < firstNudgeAfter) continue;
        // Three attempts made means the round is complete, so the long gap applies; within a round
        // it is one second.
        double gap = e.attempts == attemptsPerRound ? nudgeRoundGap(e.rounds) : attemptGap;
        if (!e.lastNudgeAt || now - *e.lastNudgeAt >= gap) {
            // Attempts count 1, 2, 3 and then 1 again for the next round.
            e.attempts = (e.attempts == attemptsPerRound ? 0 : e.attempts) + 1;
            if (e.attempts == attemptsPerRound) {
                e.rounds += 1;
                // Finishing here does not hold back the current nudge: the last action is still
                // added below.
                e.finished = e.rounds == roundCount;
            }
            actions.push_back({port, e.attempts});
            e.lastNudgeAt = now;
        }
    }
    // Reaches the episodes of ports that are missing from this sample, which the loop above did
    // not visit.
    if (stopAll)
        for (auto& [port, e] : episodes_) e.finished = true;
    return actions;
}

void NudgeDetector::streamingReset() {
    for (auto& [port, e] : episodes_) e.finished = true;
    // Makes the next step() finish its episodes too, so a port that first appears in that sample
    // is not nudged.
    suppressNextSample_ = true;
}

bool NudgeDetector::wakeRearm(double now) {
    if (lastXDomainLink_.value_or(false)) return false;
    bool started = false;
    for (const auto& [port, width] : previousWidths_) {
        if (width <= 0) continue;
        auto it = episodes_.find(port);
        // An episode still running keeps its schedule; only finished or absent ones start over.
        if (it == episodes_.end() || it->second.finished) {
            restartEpisode(port, now);
            started = true;
        }
    }
    // Otherwise a suppression left by streamingReset() would finish the new episodes at the next
    // step().
    if (started) suppressNextSample_ = false;
    return started;
}

CableWakeState NudgeDetector::wakeState() const {
    if (lastXDomainLink_.value_or(false)) return CableWakeState::linked;
    bool anyPort = false, anyEpisode = false, allDone = true;
    for (const auto& [port, width] : previousWidths_) {
        if (width <= 0) continue;
        anyPort = true;
        auto it = episodes_.find(port);
        if (it == episodes_.end()) continue;
        anyEpisode = true;
        // One completed round is enough for nudgesDone, although later rounds may still follow. A
        // single plugged port short of that keeps the state at nudging.
        if (it->second.rounds < 1) allDone = false;
    }
    if (!anyPort) return CableWakeState::noAdapter;
    return anyEpisode && allDone ? CableWakeState::nudgesDone : CableWakeState::nudging;
}

bool NudgeOutage::update(const PortWidths& newWidths, bool hasXDomainLink) {
    // The first sample is only a baseline and reports no change.
    if (!widths || !linked) {
        widths = newWidths;
        linked = hasXDomainLink;
        blind = false;
        return false;
    }
    PortWidths old = *widths;
    bool oldLinked = *linked;
    bool wasBlind = blind;
    blind = false;
    widths = newWidths;
    linked = hasXDomainLink;
    auto in = [](const PortWidths& w, int port) {
        auto it = w.find(port);
        return it != w.end() && it->second > 0;
    };
    // Losing the link begins a new picture, gaining it does not. A set `blind` flag forces a
    // change once and is cleared above.
    bool changed = wasBlind || (oldLinked && !hasXDomainLink);
    // Both maps are walked to catch ports that vanished as well as ports that appeared. Only
    // plugged or not counts: a width going from 2 to 1 is no change, from 2 to missing is one.
    for (const PortWidths* picture : std::array<const PortWidths*, 2>{&old, &newWidths})
        for (const auto& [port, width] : *picture)
            if (in(old, port) != in(newWidths, port)) changed = true;
    if (changed) submitted.clear();
    return changed;
}

namespace NudgeHold {

std::string describe(Reason reason, std::optional<double> sinceSessionEnded, std::optional<double> sinceTouched) {
    auto seconds = [](std::optional<double> s) {
        if (!s || std::isnan(*s)) return std::string("?");
        return fmt::format("{:.0f}", *s);
    };
    switch (reason) {
        case Reason::recovering:
            return "holding the nap request: auto-connect is bringing the picture back and the USB cable can carry it";
        case Reason::sessionJustEnded:
            // The 15 s here and the 120 s below are plain text, so they must be edited along with
            // sessionEndGrace and untouchedBeforeNap.
            return "holding the nap request: the session ended " + seconds(sinceSessionEnded) +
                   " s ago and the USB cable is up (the USB session gets 15 s to start)";
        case Reason::watched:
            return "holding the nap request: the picture streams on the USB cable and this Mac was touched " +
                   seconds(sinceTouched) + " s ago (a nap would black it out; it waits for 120 s untouched)";
    }
    return {};
}

}  // namespace NudgeHold

bool nudgeEnabledByEnvironment() { return Environment::isOnUnlessZero("TK_NUDGE"); }

}  // namespace tarnwick
