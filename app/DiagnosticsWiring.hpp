#pragma once
// The app's diagnostics: one health log for the process, fed by every
// session's one-second tick and flushed at each session's end; the redaction
// the sessions apply to the receiver's log; and the Help menu's logs export
// and problem report.

#include <memory>
#include <string>

namespace tarnwick {

struct DisplaySenderSessionHost;
class DisplaySenderService;
class DispatchQueue;
class HealthLog;
struct HelpMenuPorts;

struct AppDiagnostics {
    std::shared_ptr<HealthLog> healthLog;
    std::shared_ptr<DispatchQueue> workQueue;  // the logs archive, the mail program
};

// The health log in the state folder's "Tarnwick" folder, on its own queue.
std::shared_ptr<AppDiagnostics> makeAppDiagnostics();

// Hands the sessions' health rows and ends to the health log, and the logs
// bundle's redaction to the sessions' receiver-log fetch.
void wireSessionDiagnostics(DisplaySenderSessionHost& host, const std::shared_ptr<AppDiagnostics>& diagnostics);

// Fills the Help menu's logs export and problem report items.
void wireDiagnosticsHelp(HelpMenuPorts& ports, const std::shared_ptr<AppDiagnostics>& diagnostics);

// This computer's description for the logs bundle: model, system and app build.
std::string diagnosticsSystemText();

}  // namespace tarnwick
