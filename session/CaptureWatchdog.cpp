/*
 * Runs a repeating health pass over the capture and carries restart requests from the asking to
 * the rebuilt pipeline. Two counters drive it: the timer generation ends outdated chains of
 * passes, and the restart ticket makes outdated restarts do nothing. A stalled pass files a
 * request, which goes either to the installed scheduler or to the clock, and the in-progress flag
 * then blocks further passes and requests until that ticket finishes or recovery is cancelled.
 */
#include "session/CaptureWatchdog.hpp"

#include <fmt/format.h>

#include "session/DisplaySenderSessionState.hpp"

namespace tarnwick {

std::shared_ptr<CaptureWatchdog> CaptureWatchdog::make(CaptureWatchdogServices services, CaptureRestarts& restarts) {
    return std::shared_ptr<CaptureWatchdog>(new CaptureWatchdog(std::move(services), restarts));
}

CaptureWatchdog::CaptureWatchdog(CaptureWatchdogServices services, CaptureRestarts& restarts)
    : services_(std::move(services)), restarts_(restarts) {}

void CaptureWatchdog::startTimer() {
    // Stopping first makes the generation even, so the increment below lands on an odd number: a
    // running 3 goes to 4 and then 5, a stopped 4 goes straight to 5.
    stopTimer();
    ++timerGeneration_;  // odd: running
    lastCaptureHealthLogged_.reset();
    scheduleNextPass(timerGeneration_);
}

void CaptureWatchdog::stopTimer() {
    // The test keeps a second stop from turning the number odd again, which would read as running.
    if (timerRunning()) ++timerGeneration_;
}

void CaptureWatchdog::scheduleNextPass(uint64_t generation) {
    std::weak_ptr<CaptureWatchdog> weak = weak_from_this();
    services_.clock.schedule(kPeriod, [weak, generation] {
        auto self = weak.lock();
        // A block left over from an earlier start finds another generation and ends its chain
        // here.
        if (!self || self->timerGeneration_ != generation) return;
        self->checkCaptureHealth();
        // The pass calls out to services and hooks that may stop or restart the timer. A restart
        // has already scheduled its own chain, so continuing this one would double the passes.
        if (self->timerGeneration_ == generation) self->scheduleNextPass(generation);
    });
}

void CaptureWatchdog::checkCaptureHealth() {
    if (!services_.mayWatch() || restarts_.inProgress) return;
    const std::optional<CaptureHealth> health = services_.captureHealth();
    if (!health) return;
    const double now = services_.clock.now();
    const std::string_view state = toString(health->state);
    if (lastCaptureHealthLogged_ != health->state) {
        lastCaptureHealthLogged_ = health->state;
        services_.log(fmt::format("Tarnwick: capture health state={} frames={} idleEvents={}", state,
                                  health->frameCount, health->idleCount));
    }
    if (!health->isStalled(now, kStallLimit).first) return;
    services_.log(fmt::format("Tarnwick: capture watchdog tripped — state={} frames={} idleEvents={}", state,
                              health->frameCount, health->idleCount));
    requestCaptureRestart(fmt::format("watchdog ({})", state), kRestartDelay, true);
}

void CaptureWatchdog::requestCaptureRestart(const std::string& reason, double delay, bool checkHealth) {
    if (onScheduleCaptureRestart) onScheduleCaptureRestart(reason, delay);
    if (restarts_.inProgress) return;
    if (captureRestartScheduler) {
        // Set before the scheduler is called, because it may run the callback at once; setting the
        // flag afterwards would leave it on with nothing left to clear it.
        restarts_.inProgress = true;
        const uint64_t ticket = ++restarts_.newestTicket;
        std::weak_ptr<CaptureWatchdog> weak = weak_from_this();
        captureRestartScheduler(reason, delay, [weak, ticket, reason] {
            if (auto self = weak.lock()) self->runScheduledRestart(ticket, reason);
        });
        return;
    }
    if (!services_.isStreaming() || !services_.hasProfile()) return;
    // The id is kept with the request so that a restart meant for this pipeline does not hit a
    // successor that appears during the delay.
    const uint64_t pipeline = services_.pipeline();
    if (pipeline == 0) return;
    restarts_.inProgress = true;
    const uint64_t ticket = ++restarts_.newestTicket;
    std::weak_ptr<CaptureWatchdog> weak = weak_from_this();
    auto run = [weak, ticket, reason, checkHealth, pipeline] {
        if (auto self = weak.lock()) self->performCaptureRestart(ticket, reason, checkHealth, pipeline);
    };
    services_.clock.schedule(delay > 0 ? delay : 0.0, std::move(run));
}

void CaptureWatchdog::performCaptureRestart(uint64_t ticket, const std::string& reason, bool checkHealth,
                                            uint64_t pipeline) {
    // Returns without clearing the flag, which by now belongs to whoever moved the ticket on.
    if (restarts_.newestTicket != ticket) return;  // a newer request or a cancellation owns it
    if (!services_.isStreaming() || services_.pipeline() != pipeline) return finishRestart(ticket);
    if (checkHealth) {
        const std::optional<CaptureHealth> health = services_.captureHealth();
        // The capture may have recovered during the delay, so the stall is measured again with the
        // current time.
        if (!health || !health->isStalled(services_.clock.now(), kStallLimit).first) {
            services_.log("Tarnwick: capture watchdog recovery cancelled — capture is healthy");
            return finishRestart(ticket);
        }
    }
    services_.log(fmt::format("Tarnwick: {} — soft restart of capture pipeline", reason));
    if (onPerformCaptureRestart) {
        onPerformCaptureRestart(reason);
        return finishRestart(ticket);
    }
    std::weak_ptr<CaptureWatchdog> weak = weak_from_this();
    // The flag stays on until the rebuild reports done, which keeps passes from judging a capture
    // that is still being rebuilt.
    services_.softRestart(reason, [weak, ticket] {
        if (auto self = weak.lock()) self->finishRestart(ticket);
    });
}

// The scheduler's callback: no delay and no health re-check; the soft restart
// is started and not waited for.
void CaptureWatchdog::runScheduledRestart(uint64_t ticket, const std::string& reason) {
    if (restarts_.newestTicket != ticket) return;
    if (onPerformCaptureRestart)
        onPerformCaptureRestart(reason);
    else if (services_.hasProfile())
        services_.softRestart(reason, [] {});
    // Runs even when there was no profile and nothing was restarted; otherwise the flag would
    // block later requests.
    finishRestart(ticket);
}

void CaptureWatchdog::finishRestart(uint64_t ticket) {
    // A late finish is ignored: if ticket 4 reports done after a cancellation moved the newest to
    // 5, the flag is left alone.
    if (restarts_.newestTicket == ticket) restarts_.inProgress = false;
}

void CaptureWatchdog::cancelRecovery() {
    // Moving the ticket on disarms callbacks already scheduled, and clearing the flag lets a new
    // request in at once. A soft restart that has already begun is not stopped; only its
    // completion loses its effect.
    ++restarts_.newestTicket;
    restarts_.inProgress = false;
}

}  // namespace tarnwick
