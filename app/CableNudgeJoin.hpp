#pragma once
// The cable nudges and auto-connect, joined both ways: the nudges' busy and
// replug hooks set auto-connect's published `iMacBusy` and
// `iMacAdvisesReplug` (only when the value differs), the nudges' cable-wake
// state reaches auto-connect's published `cableWakeState`, and the nudges'
// recovery probe asks auto-connect whether it is bringing the picture back.
// Both sides live on the main queue; each holds the other weakly.

#include <functional>
#include <memory>

namespace tarnwick {

class AutoConnect;
class DisplaySenderService;
class NudgeController;

void joinCableNudges(NudgeController& nudges, const std::shared_ptr<AutoConnect>& autoConnect);

// Auto-connect's report of this computer's state (screens asleep, screen
// locked, a cable link up), through the service's hook to the cable nudges.
std::function<void(bool asleep, bool locked, bool cableIn)> macStateThroughService(
    std::weak_ptr<DisplaySenderService> service);

}  // namespace tarnwick
