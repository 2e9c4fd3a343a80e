#pragma once
// The app's modal alerts: one builder for all of them (informational style, the
// app's icon, buttons in the given order, Escape on the last of two or more) and
// the port that shows them. The Qt dialog backend comes with the app object;
// tests use the recording stand-in (app/fake/RecordingAppAlerts.hpp).
//
// runModal blocks its caller (the main queue) until the person answers and
// returns the index of the button that ended the alert.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "diagnostics/LogsBundle.hpp"

namespace tarnwick {

enum class AppAlertStyle { informational };

struct AppAlert {
    AppAlertStyle style = AppAlertStyle::informational;
    std::string title;
    std::string body;
    std::vector<std::string> buttons;
    std::optional<size_t> escapeButton;  // the last button when there are two or more
    bool operator==(const AppAlert&) const = default;
};

AppAlert makeAppAlert(std::string title, std::string body, std::vector<std::string> buttons);
// "sender.help.restart_login_*": one button.
AppAlert makeRestartLoginAlert(DisplaySenderLanguage language);
// "sender.help.logs_saved_*": where the logs archive is, when no mail program took it.
AppAlert makeLogsSavedAlert(DisplaySenderLanguage language, const std::string& archive);
// "sender.help.logs_failed_*": why the logs were not exported; `downloads`
// is the folder they were to be saved in.
AppAlert makeLogsFailedAlert(DisplaySenderLanguage language, LogsExportFailure failure, const std::string& downloads);
// "sender.alert.move_*": Move, then Not Now.
AppAlert makeMoveAlert(DisplaySenderLanguage language);

class AppAlerts {
public:
    virtual ~AppAlerts() = default;
    virtual size_t runModal(const AppAlert& alert) = 0;
    // The standard alert for an error, with its description.
    virtual void showError(const std::string& description) = 0;
};

}  // namespace tarnwick
