#pragma once
// Update Now in the app: the version gate's alert offers it for an iMac whose
// nudge service can be asked to update; the coordinator then asks through that
// service, watches the service's discovered receivers for the iMac's new
// version, and shows its failure alert through the app's alerts. Under a test
// host the coordinator has no environment and does nothing. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/IMacUpdateCoordinator.hpp"

namespace tarnwick {

class AppAlerts;
class DisplaySenderService;
class NudgeController;
class VersionMismatchAlert;

struct UpdateNowSystem {
    // The nudge controller that reaches the iMacs (none: no iMac can be asked).
    std::function<std::shared_ptr<NudgeController>()> nudges = [] { return std::shared_ptr<NudgeController>(); };
    // Keeps auto-connect waiting (true) or lets it dial again (false).
    std::function<void(bool)> hold;
    std::shared_ptr<AppAlerts> alerts;
    Clock clock;  // the main queue's
};

// The coordinator's environment over `system` and the service's receivers.
IMacUpdateCoordinator::Environment updateNowEnvironment(std::weak_ptr<DisplaySenderService> service,
                                                        UpdateNowSystem system);

// Makes the app's coordinator and gives the gate's alert its Update Now.
std::shared_ptr<IMacUpdateCoordinator> wireUpdateNow(VersionMismatchAlert& alert,
                                                     const std::shared_ptr<DisplaySenderService>& service,
                                                     UpdateNowSystem system);

}  // namespace tarnwick
