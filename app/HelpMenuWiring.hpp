#pragma once
// The Help menu's seams filled from the sender service: the items with the
// sessions' states and the language of the moment, and the actions that act
// on the selected session (cable test, capture restart, copied diagnostics,
// the set-up check asked of the home window) or on the desktop (restart-login
// help, the logs folder). The main window, the setup guide and the
// diagnostics window are the app object's own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

class AppAlerts;
class DispatchQueue;
class DisplaySenderService;
class DisplaySenderSession;
struct SetupCheckFacts;
class Pasteboard;
class UserDefaults;
struct ServiceSeams;

struct HelpMenuPorts {
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<AppAlerts> alerts;
    // Opens a folder in the file browser.
    std::function<void(const std::filesystem::path& folder)> openFolder;
    // The logs export for the chosen session (none without one), started on the
    // main queue: the names of the iMacs known, which the bundle takes out, and
    // the language of what it tells the person.
    std::function<void(const std::vector<std::string>& imacNames, DisplaySenderLanguage language,
                       const std::shared_ptr<DisplaySenderSession>& session, const std::shared_ptr<DispatchQueue>& main)>
        exportLogs;
    // The problem report: shown, then sent with consent; or put on the clipboard.
    std::function<void(const DisplaySenderService& service)> sendReport;
    std::function<void(const DisplaySenderService& service)> copyReport;
};

// With "TK_TEST_HELP_ACTION" set to "exportLogs", "sendReport" or "copyReport"
// (for tests of the running app only), that item is also taken once, through
// the same route as the menu's, when a session first streams.
void wireHelpMenu(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                  std::shared_ptr<UserDefaults> defaults, HelpMenuPorts ports);

// The set-up check facts of one of the service's sessions.
SetupCheckFacts setupCheckFacts(const DisplaySenderService& service, const std::shared_ptr<DisplaySenderSession>& session);

// The desktop's ports: the Qt clipboard, Qt alerts and the desktop's file browser.
HelpMenuPorts desktopHelpMenuPorts();

}  // namespace tarnwick
