#pragma once
// The cursor poll on a clock: samples the cursor at the pace of CursorIdleRate,
// hands on every state that differs from the last one handed on (or every
// state when forced), and keeps the pace. Pointer events come in through
// noteActivity(). Lives on one queue (the main queue); the clock's blocks run
// there and do nothing once the poll is stopped or gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "input/CursorIdleRate.hpp"
#include "platform/Clock.hpp"
#include "protocol/InputMessages.hpp"

namespace tarnwick {

class CursorPoll {
public:
    // `sample` answers the cursor now, or nothing (no position: skipped).
    // `changed` gets each state to send.
    CursorPoll(Clock clock, bool idleEnabled, std::function<std::optional<MonitorCursor>()> sample,
               std::function<void(const MonitorCursor&)> changed);
    ~CursorPoll();
    CursorPoll(const CursorPoll&) = delete;
    CursorPoll& operator=(const CursorPoll&) = delete;

    // Starts the timer at 120 a second and sends the current state once, forced.
    void start();
    void stop();
    // A pointer event: back to the fast pace, then an update.
    void noteActivity();
    // One update; `force` sends even an unchanged state.
    void update(bool force, bool fromTimer);

    double hz() const { return rate_.hz(); }
    const std::optional<MonitorCursor>& lastSent() const { return lastSent_; }

private:
    void startTimer(double hz);
    void scheduleTick(uint64_t generation, double hz);
    void applyRate(std::optional<double> hz);

    Clock clock_;
    CursorIdleRate rate_;
    std::function<std::optional<MonitorCursor>()> sample_;
    std::function<void(const MonitorCursor&)> changed_;
    std::shared_ptr<CursorPoll*> self_;
    uint64_t timerGeneration_ = 0;
    bool running_ = false;
    std::optional<MonitorCursor> lastSent_;
};

}  // namespace tarnwick
