/*
 * Dims the built-in panel and brings it back under the cover of a recovery marker. The state
 * machine does no work itself: it turns each event into a list of actions, and the driver performs
 * them and feeds each outcome back as the next event until none is left. The marker must exist
 * before the panel is dimmed and is removed only after the panel is found restored, so an
 * interruption in between leaves a trace to recover from.
 */
#include "builtin/BuiltinRestore.hpp"

#include <deque>
#include <exception>
#include <optional>

namespace tarnwick {

namespace {

using State = BuiltinRestore::State;
using Event = BuiltinRestore::Event;
using Kind = BuiltinRestore::Action::Kind;

// The failure is only a filler here; the driver reads it for alarms alone.
BuiltinRestore::Action act(Kind kind) { return {kind, BuiltinRestore::Failure::markerWrite}; }
BuiltinRestore::Action alarm(BuiltinRestore::Failure failure) { return {Kind::alarm, failure}; }

}  // namespace

std::string toString(BuiltinRestore::Failure failure) {
    switch (failure) {
        case BuiltinRestore::Failure::markerWrite:
            return "markerWrite";
        case BuiltinRestore::Failure::restoreAssertion:
            return "restoreAssertion";
        case BuiltinRestore::Failure::markerRemoval:
            return "markerRemoval";
    }
    return "markerWrite";
}

// Claims the marker from the outset, so restoreRequested is accepted without a start before it. A
// retryLimit of 1 allows two restores in all.
BuiltinRestore BuiltinRestore::forRestore() {
    BuiltinRestore machine;
    machine.retryLimit = 1;
    machine.markerExists = true;
    return machine;
}

std::vector<BuiltinRestore::Action> BuiltinRestore::handle(Event event) {
    auto beginRestore = [this]() -> std::vector<Action> {
        state = State::restoring;
        restoreAttempts = 1;
        restoreAsserted = false;
        return {act(Kind::restore), act(Kind::assertRestored)};
    };
    // With retryLimit 1, the first failure finds 1 <= 1 and tries again as attempt 2; the second
    // finds 2 <= 1 false and raises the alarm. markerExists is left set, so a later
    // restoreRequested can begin anew.
    auto retryOr = [this](Failure failure) -> std::vector<Action> {
        restoreAsserted = false;
        if (restoreAttempts <= retryLimit) {
            ++restoreAttempts;
            return {act(Kind::restore), act(Kind::assertRestored)};
        }
        state = State::failed;
        return {alarm(failure)};
    };
    switch (event) {
        case Event::start:
            if (!imacOnlyChosen || (state != State::on && state != State::restored)) return {};
            // A marker left from before means an unfinished restore, which goes first. This start
            // then does not dim; after restored, another start is needed.
            if (markerExists) return beginRestore();
            state = State::dimming;
            restoreAsserted = false;
            return {act(Kind::writeMarker)};
        case Event::markerWritten:
            if (state != State::dimming) return {};
            markerExists = true;
            return {act(Kind::dim)};
        case Event::markerWriteFailed:
            if (state != State::dimming) return {};
            state = State::failed;
            return {alarm(Failure::markerWrite)};
        case Event::dimmed:
            if (state != State::dimming || !markerExists) return {};
            state = State::off;
            return {};
        case Event::dimFailed:
            if (state != State::dimming || !markerExists) return {};
            // The marker is already written by now, and only a completed restore removes it.
            return beginRestore();
        case Event::restoreRequested:
            // Ignored while restoring, so a repeated request cannot set the attempt count back to
            // 1.
            if (state == State::restoring || !(markerExists || state == State::dimming)) return {};
            return beginRestore();
        case Event::restoreHeld:
            // restoreAsserted splits restoring in two: before it is set only the check's outcome
            // counts, afterwards only the marker removal's.
            if (state != State::restoring || restoreAsserted) return {};
            restoreAsserted = true;
            return {act(Kind::removeMarker)};
        case Event::restoreNotHeld:
            if (state != State::restoring || restoreAsserted) return {};
            return retryOr(Failure::restoreAssertion);
        case Event::markerRemoved:
            if (state != State::restoring || !restoreAsserted) return {};
            state = State::restored;
            markerExists = false;
            return {act(Kind::logRestored)};
        case Event::markerRemovalFailed:
            if (state != State::restoring || !restoreAsserted) return {};
            // A failed removal repeats the whole restore and its check, not just the removal, and
            // shares the same attempt count.
            return retryOr(Failure::markerRemoval);
    }
    return {};
}

BuiltinRestoreDriver::BuiltinRestoreDriver(BuiltinRestore machine, BuiltinRestoreDisplay display,
                                           BuiltinRestoreMarkerStore marker,
                                           std::function<void(const std::string&)> log, std::string restoredLog)
    : machine_(machine),
      display_(std::move(display)),
      marker_(std::move(marker)),
      log_(std::move(log)),
      restoredLog_(std::move(restoredLog)) {}

// Runs to the end before returning. For a start that succeeds: writeMarker, markerWritten, dim,
// dimmed, and the queue is empty. Follow-up actions go to the back, so a restore is always
// followed by its own check.
void BuiltinRestoreDriver::send(Event event) {
    std::deque<BuiltinRestore::Action> queue;
    for (const auto& a : machine_.handle(event)) queue.push_back(a);
    while (!queue.empty()) {
        // A copy, since pop_front() destroys the element.
        const auto action = queue.front();
        queue.pop_front();
        if (auto next = perform(action)) {
            for (const auto& a : machine_.handle(*next)) queue.push_back(a);
        }
    }
}

std::optional<Event> BuiltinRestoreDriver::perform(const BuiltinRestore::Action& action) {
    switch (action.kind) {
        case Kind::writeMarker:
            try {
                marker_.write();
            } catch (const std::exception&) {
                return Event::markerWriteFailed;
            }
            // A write that returns normally still counts as failed if the marker is not there.
            return marker_.exists() ? Event::markerWritten : Event::markerWriteFailed;
        case Kind::dim:
            // Looked up again right before dimming, in case the marker has gone since it was
            // written.
            if (!marker_.exists()) return Event::dimFailed;
            try {
                display_.dim();
            } catch (const std::exception&) {
                return Event::dimFailed;
            }
            return Event::dimmed;
        case Kind::restore:
            try {
                // An exception is not reported: assertRestored, queued right behind, judges by the
                // panel's state whether the restore held.
                display_.restore();
            } catch (const std::exception&) {
            }
            return std::nullopt;
        case Kind::assertRestored:
            return display_.assertRestored() ? Event::restoreHeld : Event::restoreNotHeld;
        case Kind::removeMarker:
            try {
                marker_.remove();
            } catch (const std::exception&) {
                return Event::markerRemovalFailed;
            }
            // Success means the marker is gone, not merely that remove() did not throw.
            return marker_.exists() ? Event::markerRemovalFailed : Event::markerRemoved;
        case Kind::logRestored:
            log_(restoredLog_);
            return std::nullopt;
        case Kind::alarm:
            log_("[builtin-restore] ALARM: " + toString(action.failure) +
                 "; attempts=" + std::to_string(machine_.restoreAttempts) + "; recovery marker retained if present");
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tarnwick
