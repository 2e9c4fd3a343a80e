#pragma once
// Fills the app object's ServiceSeams from the sender service and its
// automation: the interface language and the tray item's switch follow the
// service's preferences; the sessions' panel phases and the panel's rows
// follow its sessions and auto-connect's published values; URLs, launch arguments and the quit go to the
// service. The binding holds its subscriptions; it must not outlive the
// seams. Main queue only.

#include <memory>
#include <vector>

#include "app/StatusItemController.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class DisplaySenderAutomation;
class DisplaySenderService;
struct ServiceSeams;

class ServiceSeamsBinding {
public:
    ServiceSeamsBinding(ServiceSeams& seams, std::shared_ptr<DisplaySenderService> service,
                        std::shared_ptr<DisplaySenderAutomation> automation);
    ~ServiceSeamsBinding();
    ServiceSeamsBinding(const ServiceSeamsBinding&) = delete;
    ServiceSeamsBinding& operator=(const ServiceSeamsBinding&) = delete;

    // Reads every session's phase now (also done on the service's changes).
    void refreshPhases();

private:
    void schedulePhaseRefresh();

    ServiceSeams& seams_;
    std::shared_ptr<DisplaySenderService> service_;
    std::shared_ptr<DisplaySenderAutomation> automation_;
    SubscriptionSet subscriptions_;
    SubscriptionSet sessionWatches_;  // the current sessions' fields the phase reads
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
