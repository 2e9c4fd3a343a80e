#pragma once
// A small rate limiter beside auto-connect: `AutoConfigReconnectGate` lets the
// automatic configuration reconnect a session at most once a minute. (The
// cable-repair asks live with the nudge controller, discovery/NudgeController.)
// Main queue only; no lock.

#include <optional>

namespace tarnwick {

class AutoConfigReconnectGate {
public:
    static constexpr double interval = 60;
    // `now` in wall-clock seconds; records the time when it answers true.
    bool allow(double now);
    std::optional<double> lastAllowed() const { return lastAllowed_; }

private:
    std::optional<double> lastAllowed_;
};

}  // namespace tarnwick
