#include "autoconnect/ReconnectGates.hpp"

namespace tarnwick {

bool AutoConfigReconnectGate::allow(double now) {
    if (lastAllowed_ && now < *lastAllowed_ + interval) return false;
    lastAllowed_ = now;
    return true;
}

bool CableRepairAsks::shouldAsk(bool fault, bool suppressed, double now) {
    if (!fault || suppressed) {
        inactiveSince.reset();
        lastAsk.reset();
        return false;
    }
    if (!inactiveSince) inactiveSince = now;
    if (now - *inactiveSince >= 320 && (!lastAsk || now - *lastAsk >= 60)) {
        lastAsk = now;
        return true;
    }
    return false;
}

}  // namespace tarnwick
