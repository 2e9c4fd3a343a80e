#pragma once
// Two small rate limiters beside auto-connect. `AutoConfigReconnectGate` lets
// the automatic configuration reconnect a session at most once a minute;
// `CableRepairAsks` decides when a cable fault has lasted long enough (320 s)
// to ask the person for a repair, and keeps asks a minute apart. Main queue
// only; neither locks.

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

struct CableRepairAsks {
    std::optional<double> inactiveSince;
    std::optional<double> lastAsk;
    // `now` in uptime seconds.
    bool shouldAsk(bool fault, bool suppressed, double now);
};

}  // namespace tarnwick
