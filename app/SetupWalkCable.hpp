#pragma once
// The setup walk's cable hook in the app: the cable snapshot of the walk's
// own session (without one the service's, the no-session form) over
// auto-connect's cable state and the VPN monitor, read as the walk reads a
// cable.

#include <functional>
#include <memory>
#include <optional>

#include "platform/Published.hpp"
#include "ui/panel/CableGuide.hpp"
#include "ui/setup/SetupAssistant.hpp"

namespace tarnwick {

class AutoConnect;
class DisplaySenderService;
class DisplaySenderSession;
struct CableFacts;
class VPNMonitor;

// The walk's reading of a snapshot: USB when a USB address is there and the
// bridge does not carry the link; connected when the bridge is up or the USB
// link may be used and has an address; the snapshot's issue.
WalkCable walkCable(const CableGuide::Snapshot& snapshot);

// The walk's `cable` hook: the snapshot of the session `current` answers,
// the service's without one; none once the service is gone.
std::function<std::optional<WalkCable>()> setupWalkCableHook(std::weak_ptr<DisplaySenderService> service,
                                                             std::function<std::shared_ptr<DisplaySenderSession>()> current,
                                                             std::function<CableFacts()> facts);

// Calls `changed` after each change of auto-connect's cable state (on a later
// turn of the main queue, when the state is stored); the token ends the watch.
using CableWatch = std::function<Subscription(std::function<void()> changed)>;
CableWatch autoConnectCableWatch(std::function<std::shared_ptr<AutoConnect>()> autoConnect);

// Auto-connect's cable state and settledness with the VPN monitor's view;
// the bare facts while auto-connect is not there.
std::function<CableFacts()> autoConnectCableFacts(std::function<std::shared_ptr<AutoConnect>()> autoConnect,
                                                  const VPNMonitor* vpn);

}  // namespace tarnwick
