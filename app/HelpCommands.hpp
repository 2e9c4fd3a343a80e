#pragma once
// The Help menu's content as a pure model: the items in order, their titles in
// the current language, which are present and which enabled, and the copy of
// the set-up check list onto the pasteboard. The app rebuilds the content at
// every published change of the service; the widget paints it and runs the
// item's action through its own closures.

#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

class Pasteboard;
class UserDefaults;
struct ConfigurationCheck;

inline constexpr const char* kReportUploadKey = "app.tarnwick.preferences.reportUpload";

enum class HelpAction {
    setupCheck,
    cableTest,
    restartCapture,
    setupGuide,
    restartLoginHelp,
    copyReport,
    openDiagnostics,
    sendReport,
    showLogs,
    copyDiagnostics,
    exportLogs,
};

struct HelpMenuItem {
    std::optional<HelpAction> action;  // nothing: a separator
    std::string titleKey;
    std::string title;
    bool enabled = true;
    bool operator==(const HelpMenuItem&) const = default;
};

// What the menu reads of one session of the service.
struct HelpSessionState {
    bool isStreaming = false;
    bool isCableTesting = false;
    bool operator==(const HelpSessionState&) const = default;
};

namespace HelpCommands {

// The first streaming session, else the first session, else nothing.
std::optional<size_t> selectedSession(const std::vector<HelpSessionState>& sessions);

// The items in menu order; the send-report item only when the Bool
// "app.tarnwick.preferences.reportUpload" is true now.
std::vector<HelpMenuItem> body(const std::vector<HelpSessionState>& sessions, DisplaySenderLanguage language,
                               const UserDefaults& defaults);

// One "title: detail" line per row, joined by line feeds (none after the last):
// the title without arguments, the detail with the row's values.
std::string diagnosticsText(const std::vector<ConfigurationCheck>& rows, DisplaySenderLanguage language);

// Copy Diagnostics: nothing without a selected session (`rows` absent);
// otherwise the text goes onto the pasteboard.
void copyDiagnostics(const std::optional<std::vector<ConfigurationCheck>>& rows, DisplaySenderLanguage language,
                     Pasteboard& pasteboard);

}  // namespace HelpCommands

}  // namespace tarnwick
