#pragma once
// Fills the diagnostics window's seams: the figures of the session it shows
// (the streaming one, else the first) and the health log's latest samples.

#include <memory>

namespace tarnwick {

class DisplaySenderService;
class HealthLog;
class UserDefaults;
struct ServiceSeams;

// `defaults`: the store of the testing switches (none: the standard one).
void wireDiagnosticsWindow(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                           std::shared_ptr<HealthLog> healthLog, std::shared_ptr<UserDefaults> defaults = nullptr);

}  // namespace tarnwick
