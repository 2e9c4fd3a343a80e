/*
 * Runs an endless chain of wait, measure and judge as callbacks on the session's clock.
 * scheduleWait leads through waitStep to runPass, a free-running sample takes the detour through
 * confirm, and check then waits again, waits for idle or relocks. Callbacks hold a weak pointer
 * and the generation they were made in, so a cancel, a restart or the guard's end turns pending
 * ones into no-ops. Strikes and the last relock time live in the session's record, which must
 * outlive the guard.
 */
#include "session/VirtualClockGuard.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tarnwick {

namespace VDC = VirtualDisplayClock;

std::string VirtualClockSample::description() const {
    std::string verdictText = std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // T has reference and const stripped, without which these comparisons would not match
            // and each verdict would read as locked.
            if constexpr (std::is_same_v<T, VDC::FreeRunning>) {
                return fmt::format("free-running (median {:.5f} ms, expected {:.5f} ms, irregular {:.2f})", v.median,
                                   v.expected, v.offShare);
            } else if constexpr (std::is_same_v<T, VDC::Unknown>) {
                return fmt::format("unknown ({})", v.reason);
            } else {
                return "locked";
            }
        },
        verdict);
    return fmt::format("{}, {} quarter-refresh deviations", verdictText, quarterRefreshDeviations);
}

// The guard must be owned by a shared_ptr, because its callbacks are built from weak_from_this;
// the private constructor leaves this as the way to make one.
std::shared_ptr<VirtualClockGuard> VirtualClockGuard::make(VirtualClockGuardServices services,
                                                           VirtualClockRecord& record) {
    return std::shared_ptr<VirtualClockGuard>(new VirtualClockGuard(std::move(services), record));
}

VirtualClockGuard::VirtualClockGuard(VirtualClockGuardServices services, VirtualClockRecord& record)
    : services_(std::move(services)), record_(record) {}

// Cancelling first retires the chain of an earlier start, so calling this twice does not leave two
// loops measuring side by side.
void VirtualClockGuard::start() {
    cancel();
    running_ = true;
    firstPass_ = true;
    checkSoonAt_ = 0;
    scheduleWait(kFirstWait);
}

// Timers already handed to the clock are not withdrawn; they still fire, find a newer generation
// and return.
void VirtualClockGuard::cancel() {
    ++generation_;
    running_ = false;
}

// A later request replaces the earlier one, so wakes at 10 s and 12 s lead to one check due at 17
// s. The wait notices it at its next step, up to 2 s later. A request made during a measurement or
// an idle wait is kept for the next wait.
void VirtualClockGuard::requestCheckSoon() {
    if (running_ && services_.stillValid()) checkSoonAt_ = services_.clock.now() + kEarlyCheckDelay;
}

bool VirtualClockGuard::valid(uint64_t generation) const {
    return generation == generation_ && running_ && services_.stillValid();
}

// The wait sleeps in steps of at most 2 s, so an early-check request ends it.
void VirtualClockGuard::scheduleWait(double wait) {
    waitStep(generation_, services_.clock.now() + wait);
}

void VirtualClockGuard::waitStep(uint64_t generation, double until) {
    const double now = services_.clock.now();
    const bool early = checkSoonAt_ > 0 && now >= checkSoonAt_;
    // Zero in checkSoonAt_ means no request is pending.
    if (now >= until || early) return runPass(generation);
    const double step = std::min(2.0, until - now);
    std::weak_ptr<VirtualClockGuard> weak = weak_from_this();
    services_.clock.schedule(step, [weak, generation, until] {
        if (auto self = weak.lock(); self && self->generation_ == generation) self->waitStep(generation, until);
    });
}

void VirtualClockGuard::runPass(uint64_t generation) {
    if (!valid(generation)) return;
    // Cleared before measuring, so a request that arrives during the measurement survives and
    // shortens the next wait.
    checkSoonAt_ = 0;
    std::weak_ptr<VirtualClockGuard> weak = weak_from_this();
    services_.measure([weak, generation](VirtualClockSample sample) {
        auto self = weak.lock();
        // Measuring takes seconds, so the guard may have been cancelled or the display replaced by
        // now; the sample is then dropped and the chain ends.
        if (!self || !self->valid(generation)) return;
        if (std::holds_alternative<VDC::FreeRunning>(sample.verdict)) return self->confirm(generation, sample);
        self->check(generation, sample);
    });
}

// Only one sample per pass reaches check, so a free-running reading and its confirmation count as
// one strike, not two. If the second disagrees, the verdict becomes unknown, but the first
// sample's deviations are still passed on so that the slip monitor sees them.
void VirtualClockGuard::confirm(uint64_t generation, VirtualClockSample first) {
    std::weak_ptr<VirtualClockGuard> weak = weak_from_this();
    services_.clock.schedule(kConfirmPause, [weak, generation, first] {
        auto self = weak.lock();
        if (!self || !self->valid(generation)) return;
        self->services_.measure([weak, generation, first](VirtualClockSample second) {
            auto guard = weak.lock();
            if (!guard || !guard->valid(generation)) return;
            if (std::holds_alternative<VDC::FreeRunning>(second.verdict)) return guard->check(generation, second);
            guard->services_.log(fmt::format(
                "Tarnwick: virtual display clock: one loose sample not confirmed ({}), ignored", second.description()));
            guard->check(generation, VirtualClockSample{VDC::Unknown{"not confirmed"}, first.quarterRefreshDeviations});
        });
    });
}

void VirtualClockGuard::check(uint64_t generation, const VirtualClockSample& sample) {
    auto& policy = record_.policy;
    // Kept to tell whether this very observation held back a relock; the counter runs on across
    // passes, so its value alone would log the message each time.
    const int suppressedBefore = record_.realignment.suppressedRelocks;
    // Slipping is judged before the policy and relocks at once, without the wait for idle.
    if (record_.realignment.observe(sample.quarterRefreshDeviations, services_.relockSwitch())) {
        return doRelock(VDC::kRelockReasonSlipping);
    }
    if (record_.realignment.suppressedRelocks > suppressedBefore) {
        services_.log("Tarnwick: virtual display clock slipping — relock off (Settings, default off), not relocked");
    }
    services_.log("Tarnwick: virtual display clock " + sample.description());
    const double now = services_.clock.now();
    const bool switchOn = services_.relockSwitch();
    // Strikes gathered under the other switch setting do not count towards a relock under the new
    // one.
    if (switchOn != policy.keepsRegularDisplays) {
        policy.keepsRegularDisplays = switchOn;
        policy.freeInARow = 0;
    }
    const std::optional<double> rate = services_.builtInRefreshRate();
    // A built-in at 60 Hz counts as fixed and one at 120 Hz as moving; with no rate at all it
    // counts as fixed. A change between the two also clears the strikes, since they were judged
    // against a different yardstick.
    const bool canWander = rate && *rate > 61.0;
    if (canWander != policy.yardstickCanWander) policy.freeInARow = 0;
    policy.yardstickCanWander = canWander;
    if (firstPass_) {
        services_.log(fmt::format(
            "Tarnwick: virtual display clock: the built-in's mode runs at {} Hz, so its rate {}",
            rate ? fmt::format("{:.2f}", *rate) : std::string("no"),
            canWander ? "moves (a display on its own rate is not relocked for it)"
                      : "is fixed (readings judged against it as they always were)"));
    }
    const VDC::PolicyAction action = policy.judgeRelock(sample.verdict, firstPass_, now);
    if (action == VDC::PolicyAction::relockNow) return doRelock(VDC::kRelockReasonSessionStart);
    if (action == VDC::PolicyAction::relockWhenIdle) return waitForIdle(generation, switchOn);
    // This branch only explains in the log why nothing happens; the loop goes on as after any
    // other quiet pass.
    if (const auto* free = std::get_if<VDC::FreeRunning>(&sample.verdict);
        free && policy.yardstickCanWander && VDC::isStandardInterval(free->median, free->offShare)) {
        services_.log(fmt::format(
            "Tarnwick: virtual display clock: the display is on its own rate ({:.5f} ms) and only the yardstick "
            "moved: no relock",
            free->median));
    }
    nextPass(generation);
}

// Looks again every 2 s with no time limit, and takes no measurements meanwhile. It ends on enough
// idle time, a cancel or a display that is no longer the guarded one.
void VirtualClockGuard::waitForIdle(uint64_t generation, bool switchAtCheck) {
    if (!valid(generation)) return;
    if (services_.secondsSinceLastInput() < record_.policy.idleNeeded) {
        std::weak_ptr<VirtualClockGuard> weak = weak_from_this();
        services_.clock.schedule(kIdlePause, [weak, generation, switchAtCheck] {
            if (auto self = weak.lock()) self->waitForIdle(generation, switchAtCheck);
        });
        return;
    }
    // The wait can be long, so the switch is read again: off at the check and on now means the
    // decision rests on the old setting, and the relock is dropped.
    const bool switchNow = services_.relockSwitch();
    record_.policy.keepsRegularDisplays = switchNow;
    if (switchNow == switchAtCheck) return doRelock(VDC::kRelockReasonTwoChecks);
    record_.policy.freeInARow = 0;
    services_.log(
        "Tarnwick: virtual display clock: the relock waiting for idle is dropped — the clock-regime switch changed "
        "while it waited (its strikes cleared)");
    nextPass(generation);
}

// The record is written first, so the next guard finds the cooldown's start and knows a relock is
// being judged. The relock call comes last, after this guard's chain is retired, because it tears
// the session down.
void VirtualClockGuard::doRelock(const std::string& reason) {
    services_.log(fmt::format("Tarnwick: relocking the virtual display's clock ({}): reconnecting", reason));
    record_.policy.lastRelock = services_.clock.now();
    record_.policy.freeInARow = 0;
    record_.policy.judgingRelock = true;
    cancel();
    services_.relock(reason);
}

void VirtualClockGuard::nextPass(uint64_t generation) {
    if (generation != generation_) return;
    // Cleared only once a pass has ended without a relock, so the policy's first-pass treatment
    // covers just the first judgement after a start.
    firstPass_ = false;
    scheduleWait(kLaterWait);
}

}  // namespace tarnwick
