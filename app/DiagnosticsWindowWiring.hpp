#pragma once
// Fills the diagnostics window's seams: the figures of the session it shows
// (the streaming one, else the first) and the health log's latest samples.

#include <memory>

namespace tarnwick {

class DisplaySenderService;
class HealthLog;
struct ServiceSeams;

void wireDiagnosticsWindow(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                           std::shared_ptr<HealthLog> healthLog);

}  // namespace tarnwick
