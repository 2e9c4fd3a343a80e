#pragma once
// Receiver discovery and the cable nudges in the app. Before the service is
// made, the wiring gives the service's setup the nudge key store (which the
// sessions save into and forgetting an iMac clears) and the ports that restart
// the discovery and tell the nudge controller about streaming. Once the
// service exists, `attach` hands every discovered list to the service on the
// main queue (matching, the cable path and the language broadcast follow from
// there), and starts the nudge controller with whether a session streams off
// the USB cable. Main queue only; dropping the wiring ends the discovery, the
// nudges and the subscription.

#include <memory>

#include "discovery/NudgeController.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class DispatchQueue;
class DisplaySenderService;
class DnsSd;
class ReceiverDiscovery;
class UserDefaults;
struct DisplaySenderServiceSetup;

struct DiscoveryParts {
    // Null: nothing is discovered (no daemon, or a test host).
    std::shared_ptr<DnsSd> dnsSd;
    std::shared_ptr<NudgeKeyStore> nudgeKeys;
    // The nudge controller's configuration; its store is `nudgeKeys`.
    NudgeController::Configuration nudge;

    // Avahi for both the receivers and the nudge services, the nudge keys in
    // the keychain with their ports in `defaults`, the controller's Linux readers.
    static DiscoveryParts onLinux(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<DispatchQueue> mainQueue);
};

class DiscoveryWiring {
public:
    DiscoveryWiring(DisplaySenderServiceSetup& setup, DiscoveryParts parts);
    ~DiscoveryWiring();
    DiscoveryWiring(const DiscoveryWiring&) = delete;
    DiscoveryWiring& operator=(const DiscoveryWiring&) = delete;

    void attach(const std::shared_ptr<DisplaySenderService>& service);

    const std::shared_ptr<ReceiverDiscovery>& discovery() const { return discovery_; }
    const std::shared_ptr<NudgeController>& nudges() const { return nudges_; }
    const std::shared_ptr<NudgeKeyStore>& nudgeKeys() const { return nudgeKeys_; }

private:
    std::shared_ptr<DispatchQueue> mainQueue_;
    std::shared_ptr<NudgeKeyStore> nudgeKeys_;
    std::shared_ptr<ReceiverDiscovery> discovery_;
    std::shared_ptr<NudgeController> nudges_;
    std::shared_ptr<std::weak_ptr<DisplaySenderService>> service_ = std::make_shared<std::weak_ptr<DisplaySenderService>>();
    Subscription receivers_;
};

}  // namespace tarnwick
