#pragma once
// Watches a running capture and restarts it when it stops making progress.
// Every 5 s a pass copies the pipeline's capture health, logs each change of
// its state and, when the capture made no progress for 8 s, asks for a soft
// restart. Restart requests go through one ticket: one restart at a time, and
// only the newest request acts. A restart is labelled with its own reason, so
// a failing restart never reports a wake that did not happen.
//
// Lives on the session's main queue; time and delays come from the Clock
// record (a ManualClock in tests). Scheduled blocks hold the watchdog weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/CaptureHealth.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

struct CaptureRestarts;

struct CaptureWatchdogServices {
    Clock clock;
    // The conditions of a pass besides the restart in progress, tested in
    // order by the session: streaming, a receiver profile, screens awake, the
    // capture not stopped by sleep, the step-aside hold free.
    std::function<bool()> mayWatch;
    std::function<bool()> isStreaming;
    std::function<bool()> hasProfile;
    // The pipeline's capture health, copied under its lock; none without a pipeline.
    std::function<std::optional<CaptureHealth>()> captureHealth;
    // The id of the session's current pipeline (0 without one); a new
    // pipeline has a new id, wherever it lives.
    std::function<uint64_t()> pipeline;
    // Rebuilds the capture; `done` runs once it finished, failed or not.
    std::function<void(const std::string& label, std::function<void()> done)> softRestart;
    std::function<void(const std::string& line)> log;
};

class CaptureWatchdog : public std::enable_shared_from_this<CaptureWatchdog> {
public:
    static constexpr double kPeriod = 5.0;
    static constexpr double kStallLimit = 8.0;
    static constexpr double kRestartDelay = 0.5;

    // `restarts` is the session's record; it outlives the watchdog.
    static std::shared_ptr<CaptureWatchdog> make(CaptureWatchdogServices services, CaptureRestarts& restarts);

    // (Re)starts the 5 s passes; the next pass logs the state whatever it is.
    void startTimer();
    void stopTimer();
    bool timerRunning() const { return timerGeneration_ % 2 == 1; }

    // One pass.
    void checkCaptureHealth();
    // The one way to ask for a capture restart.
    void requestCaptureRestart(const std::string& reason, double delay, bool checkHealth);
    // Turns every pending restart into a no-op.
    void cancelRecovery();

    std::optional<CaptureHealth::State> lastLogged() const { return lastCaptureHealthLogged_; }

    // Told of every restart request, accepted or not: its reason and delay.
    std::function<void(const std::string& reason, double delay)> onScheduleCaptureRestart;
    // When set, takes over the timing of accepted requests (which then need no
    // stream, profile or pipeline): it gets the reason, the delay and the
    // callback that carries the restart out, without delay or health re-check,
    // when it is still the newest request.
    std::function<void(const std::string& reason, double delay, std::function<void()> run)> captureRestartScheduler;
    // When set, a restart calls it with its reason instead of the soft restart.
    std::function<void(const std::string& reason)> onPerformCaptureRestart;

private:
    CaptureWatchdog(CaptureWatchdogServices services, CaptureRestarts& restarts);
    void scheduleNextPass(uint64_t generation);
    void performCaptureRestart(uint64_t ticket, const std::string& reason, bool checkHealth, uint64_t pipeline);
    void finishRestart(uint64_t ticket);
    void runScheduledRestart(uint64_t ticket, const std::string& reason);

    CaptureWatchdogServices services_;
    CaptureRestarts& restarts_;
    std::optional<CaptureHealth::State> lastCaptureHealthLogged_;
    uint64_t timerGeneration_ = 0;  // odd while the timer runs
};

}  // namespace tarnwick
