#pragma once
// Tells when this computer has woken from sleep: logind's PrepareForSleep
// signal with "false". The handler runs on `queue`; the watch ends with the
// returned subscription.

#include <functional>
#include <memory>

#include "platform/Published.hpp"

namespace tarnwick {

class DispatchQueue;

using WakeObserver = std::function<Subscription(std::function<void()> didWake)>;

// The system bus's logind; a watch that cannot start stays silent.
WakeObserver logindWakeObserver(std::shared_ptr<DispatchQueue> queue);

}  // namespace tarnwick
