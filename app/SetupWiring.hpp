#pragma once
// The setup walk's hooks on the sender service: what the walk reads of the
// service's first session (its pairing policy, secure link, pairing code and
// stream) and asks of it (confirm the code, connect). Main queue only.

#include <memory>

namespace tarnwick {

class DisplaySenderService;
struct ServiceSeams;
struct SetupAssistantHooks;
class UserDefaults;

// Fills `seams.setupWalkHooks`; every hook holds the service weakly.
void wireSetupWalk(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                   std::shared_ptr<UserDefaults> defaults);

}  // namespace tarnwick
