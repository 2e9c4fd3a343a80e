#pragma once
// The setup walk's hooks on the sender service: what the walk reads of its
// own iMac's session (its pairing policy, secure link, pairing code, keyring
// and stream; the service's first session for a walk without an iMac) and
// asks of it (confirm the code, connect); and the extras' hooks
// for an iMac: the sound driver's set-up, the camera extension and the iMac
// drive. Main queue only.

#include <functional>
#include <memory>

#include "platform/Published.hpp"

namespace tarnwick {

class AudioDriverStatus;
class CameraWiring;
class DisplaySenderService;
class IMacDrive;
struct CableFacts;
struct ServiceSeams;
struct SetupAssistantHooks;
class UserDefaults;
class VPNMonitor;

// What the extras reach besides the service.
struct SetupExtrasParts {
    std::shared_ptr<IMacDrive> drive;
    std::shared_ptr<AudioDriverStatus> audioDriver;
    std::shared_ptr<CameraWiring> camera;
    // Auto-connect's cable facts for the walk's cable hook; none: the bare facts.
    std::function<CableFacts()> cableFacts;
    // Calls back after each change of those facts (none: never).
    std::function<Subscription(std::function<void()> changed)> watchCable;
    // Knows the VPN in use, whose settings the cable page's VPN button opens (none: nothing opens).
    VPNMonitor* vpn = nullptr;
};

// Fills `seams.setupWalkHooks`, `seams.setupExtrasHooks`, `seams.setupWatchCable`,
// `seams.setupOpenVPNSettings` and `seams.wireSetupWalkWorld`; every hook holds the service weakly.
void wireSetupWalk(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                   std::shared_ptr<UserDefaults> defaults, SetupExtrasParts extras = {});

}  // namespace tarnwick
