#pragma once
// The app's diagnostics: one health log for the process, fed by every
// session's one-second tick and flushed at each session's end; the redaction
// the sessions apply to the receiver's log; and the Help menu's logs export
// and problem report.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// This computer's description for the logs bundle: Linux and its kernel
// version, the distribution, the computer's model when the firmware names it,
// and the app build. `root` is where /proc, /etc and /sys are read.
std::string diagnosticsSystemText(const std::filesystem::path& root = "/");

// The names a logs bundle takes out besides this computer's: every session's
// iMac address and every name of an iMac the app keeps (its sessions, saved
// list, per-receiver settings, cable records, pairings and the receivers
// found), those of iMacs forgotten during this run too.
std::vector<std::string> knownIMacNames(const DisplaySenderService& service);

}  // namespace tarnwick
