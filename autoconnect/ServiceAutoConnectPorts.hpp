#pragma once
// The app's backend of auto-connect's service port: the sender service's first
// session, its published state hopped onto the main queue, and its link facts.

#include <memory>

#include "autoconnect/AutoConnectSession.hpp"

namespace tarnwick {

class DispatchQueue;
class DisplaySenderService;

AutoConnectService serviceAutoConnectPorts(std::weak_ptr<DisplaySenderService> service,
                                           std::shared_ptr<DispatchQueue> mainQueue);

}  // namespace tarnwick
