/*
 * Answers true at most once per 60 s of the caller's clock; a refused call does not move the
 * window.
 */
#include "autoconnect/ReconnectGates.hpp"

namespace tarnwick {

bool AutoConfigReconnectGate::allow(double now) {
    if (lastAllowed_ && now < *lastAllowed_ + interval) return false;
    lastAllowed_ = now;
    return true;
}

}  // namespace tarnwick
