/*
 * Takes one update request at a time through the states of Flow: start() asks the iMac, answer()
 * turns the verdict into Updating or Failed, and tick() then looks for a new version label first
 * and at the deadlines second. The outcomes meet in finish(), which drops the auto-connect hold
 * that start() set, ends the timer and runs the failure alert, from which a retry goes back into
 * start(). Nothing here takes a lock, so calls, completions and ticks must come on the same queue.
 */
#include "app/IMacUpdateCoordinator.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "app/TextTrim.hpp"
#include "app/VersionMismatch.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace IMacUpdateNow {

// The next run is scheduled after the body returns, so a slow body stretches the interval and runs
// do not overlap. Dropping the returned closure without calling it does not stop the timer, as the
// pending block keeps the tick alive.
std::function<std::function<void()>(double, std::function<void()>)> repeatingTimer(Clock clock) {
    return [clock](double seconds, std::function<void()> body) {
        // The pending block holds the tick; stopping empties it, which also
        // ends the chain of reschedules.
        auto tick = std::make_shared<std::function<void()>>();
        // A strong capture would make the function own itself, a cycle that only stopping could
        // break.
        std::weak_ptr<std::function<void()>> weak = tick;
        *tick = [clock, seconds, body, weak] {
            body();
            if (auto again = weak.lock(); again && *again) clock.schedule(seconds, [again] {
                if (auto run = *again) run();  // a copy: stopping from inside empties *again
            });
        };
        clock.schedule(seconds, [tick] {
            if (auto run = *tick) run();
        });
        return std::function<void()>([tick] { *tick = nullptr; });
    };
}

bool isSuccessVerdict(const std::optional<NudgeAnswer::Verdict>& verdict) {
    using Case = NudgeAnswer::Verdict::Case;
    return verdict && (verdict->kind == Case::updateStarted || verdict->kind == Case::updateWaits);
}

IMacUpdateOutcome Flow::arrived(const std::string& identity, const std::optional<std::string>& version) {
    auto* updating = std::get_if<Updating>(&state);
    if (!updating || updating->identity != identity || !version) return IMacUpdateOutcome::nothing;
    // Labels on both sides: the same label with another build is the old app.
    auto label = VersionMismatch::versionLabel(trimWhitespace(*version));
    // A `from` without a label is compared as its whole trimmed text. With `from` "3.0+412", an
    // advertised "3.1+2" compares "3.1" with "3.0" and ends the flow.
    auto from = VersionMismatch::versionLabel(updating->from).value_or(std::string(trimWhitespace(updating->from)));
    if (!label || *label == from) return IMacUpdateOutcome::nothing;
    state = Idle{};
    return IMacUpdateOutcome::back;
}

IMacUpdateOutcome Flow::expire(double now) {
    auto* updating = std::get_if<Updating>(&state);
    if (!updating) return IMacUpdateOutcome::nothing;
    const double elapsed = now - updating->since;
    // With since = 1000, a check at 1085 gives nothing, 1090 released, 1095 nothing again because
    // holding is off, and 1180 failed. A first check as late as 1200 goes straight to failed, so
    // the failure path has to drop the hold itself. A negative time means the clock went back, and
    // fails at once.
    if (elapsed >= kFailAfterSeconds || elapsed < 0) {
        state = Failed{updating->identity, updating->from};
        return IMacUpdateOutcome::failed;
    }
    if (elapsed >= kReleaseAfterSeconds && updating->holding) {
        updating->holding = false;
        return IMacUpdateOutcome::released;
    }
    return IMacUpdateOutcome::nothing;
}

}  // namespace IMacUpdateNow

using namespace IMacUpdateNow;

AppAlert makeUpdateFailedAlert(DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    return makeAppAlert(store.text("sender.alert.update_failed_title", language),
                        store.text("sender.alert.update_failed_body", language),
                        {store.text("sender.alert.try_again", language), store.text("sender.alert.not_now", language)});
}

std::shared_ptr<IMacUpdateCoordinator> IMacUpdateCoordinator::make(std::optional<Environment> environment) {
    return std::shared_ptr<IMacUpdateCoordinator>(new IMacUpdateCoordinator(std::move(environment)));
}

bool IMacUpdateCoordinator::start(const std::string& identity, const std::string& from, DisplaySenderLanguage language) {
    if (!environment_) return false;
    if (std::holds_alternative<Flow::Asking>(flow_.state) || std::holds_alternative<Flow::Updating>(flow_.state))
        return false;
    // State and hold are set before ask(), so a completion that runs inside ask() finds Asking and
    // can drop the hold again.
    flow_.state = Flow::Asking{identity, from};
    language_ = language;
    environment_->hold(true);
    appLog().info("[update] Update Now: asking {} (Tarnwick Display {}) to update itself; auto-connect waits", identity, from);
    std::weak_ptr<IMacUpdateCoordinator> weak = weak_from_this();
    const bool sent = environment_->ask(identity, [weak](std::optional<NudgeAnswer::Verdict> verdict) {
        if (auto self = weak.lock()) self->answer(verdict);
    });
    // An unsent request takes the path of a missing answer: the failure alert may run before
    // start() returns, and start() still returns true.
    if (!sent) answer(std::nullopt);
    return true;
}

void IMacUpdateCoordinator::answer(std::optional<NudgeAnswer::Verdict> verdict) {
    if (!environment_) return;
    const double now = environment_->now();
    auto outcome = IMacUpdateOutcome::nothing;
    if (auto* asking = std::get_if<Flow::Asking>(&flow_.state)) {
        if (isSuccessVerdict(verdict)) {
            // The deadlines count from the answer, not from start().
            flow_.state = Flow::Updating{asking->identity, asking->from, now, true};
        } else {
            flow_.state = Flow::Failed{asking->identity, asking->from};
            outcome = IMacUpdateOutcome::failed;
        }
    }
    appLog().info("[update] Update Now: the iMac answered {}", verdict ? verdict->name() : "nothing");
    if (auto* updating = std::get_if<Flow::Updating>(&flow_.state)) {
        updatingIdentity.set(updating->identity);
        // An earlier timer must stop before its stop closure is replaced, or it would tick on with
        // no way to end it.
        if (auto stop = std::exchange(stopTicking_, nullptr)) stop();
        std::weak_ptr<IMacUpdateCoordinator> weak = weak_from_this();
        stopTicking_ = environment_->every(kTickSeconds, [weak] {
            if (auto self = weak.lock()) self->tick();
        });
    }
    finish(outcome);
}

void IMacUpdateCoordinator::tick() {
    if (!environment_) return;
    auto outcome = IMacUpdateOutcome::nothing;
    if (auto* updating = std::get_if<Flow::Updating>(&flow_.state)) {
        const std::string identity = updating->identity;
        outcome = flow_.arrived(identity, environment_->version(identity));
    }
    // Arrival wins over the deadline: a new version first seen after 180 seconds is still a
    // success. After `back`, expire() would find Idle and turn the outcome into nothing, leaving
    // the timer and the hold in place.
    if (outcome != IMacUpdateOutcome::back) outcome = flow_.expire(environment_->now());
    finish(outcome);
}

void IMacUpdateCoordinator::receiverIsNewEnough(const std::optional<std::string>& identity) {
    if (!identity) return;
    auto* updating = std::get_if<Flow::Updating>(&flow_.state);
    // The version gate's word is enough here, without comparing labels. A flow still in Asking is
    // left alone.
    if (updating && updating->identity == *identity) {
        flow_.state = Flow::Idle{};
        finish(IMacUpdateOutcome::back);
        return;
    }
    finish(IMacUpdateOutcome::nothing);
}

void IMacUpdateCoordinator::finish(IMacUpdateOutcome outcome) {
    if (!environment_) return;
    switch (outcome) {
        case IMacUpdateOutcome::nothing:
            return;
        case IMacUpdateOutcome::released:
            appLog().info("[update] Update Now: no new version yet; auto-connect dials again");
            // Only the hold ends; the timer keeps looking for the new version until the flow is
            // back or failed.
            environment_->hold(false);
            return;
        case IMacUpdateOutcome::back:
            appLog().info("[update] Update Now: Tarnwick Display is back with its new version");
            stopWatching();
            environment_->hold(false);
            return;
        case IMacUpdateOutcome::failed: {
            auto* failed = std::get_if<Flow::Failed>(&flow_.state);
            if (!failed) return;
            const Flow::Failed was = *failed;
            appLog().info("[update] Update Now: Tarnwick Display on {} couldn't update", was.identity);
            // Timer and hold end before the alert, so neither lasts while it waits for a choice. A
            // retry sets both up again through start() with the same `from`; one that cannot be
            // sent comes back here one call deeper.
            stopWatching();
            environment_->hold(false);
            const bool tryAgain = environment_->showFailure(language_);
            flow_.state = Flow::Idle{};
            if (tryAgain) start(was.identity, was.from, language_);
            return;
        }
    }
}

void IMacUpdateCoordinator::stopWatching() {
    // Emptied before the call, so a second stop finds nothing to do. finish() can get here from
    // inside a tick, which repeatingTimer() allows for.
    if (auto stop = std::exchange(stopTicking_, nullptr)) stop();
    updatingIdentity.set(std::nullopt);
}

VersionMismatchUpdateNow updateNowThrough(std::shared_ptr<IMacUpdateCoordinator> coordinator,
                                          std::function<bool(const std::string& key)> canAsk,
                                          std::function<bool(const AppAlert& alert)> choose) {
    VersionMismatchUpdateNow updateNow;
    updateNow.canAsk = std::move(canAsk);
    updateNow.choose = std::move(choose);
    // Both closures share ownership of the coordinator and call it unchecked, so it must not be
    // null.
    updateNow.start = [coordinator](const std::string& key, const std::string& label, DisplaySenderLanguage language) {
        coordinator->start(key, label, language);
    };
    updateNow.newEnough = [coordinator](const std::optional<std::string>& key) { coordinator->receiverIsNewEnough(key); };
    return updateNow;
}

std::optional<std::string> advertisedVersion(const std::vector<DiscoveredReceiver>& receivers,
                                             const std::string& identity) {
    for (const auto& receiver : receivers)
        if ("service:" + shortHostName(receiver.serviceName) == identity) return receiver.version;
    return std::nullopt;
}

}  // namespace tarnwick
