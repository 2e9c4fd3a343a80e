#pragma once
// The machine's events as auto-connect hears them: the system's sleep and
// wake, the screens sleeping and waking and the screen lock, each hopped onto
// the main queue and handed to the controller while it lives.

#include <memory>

#include "session/SystemEventWatch.hpp"

namespace tarnwick {

class AutoConnect;
class DispatchQueue;

SystemEventHandlers autoConnectSystemEventHandlers(std::shared_ptr<DispatchQueue> mainQueue,
                                                   std::weak_ptr<AutoConnect> autoConnect);

}  // namespace tarnwick
