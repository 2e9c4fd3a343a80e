/*
 * Builds the Help menu and the diagnostics text from plain values, without touching a live
 * session. body first picks a session with selectedSession, then uses that session's state to
 * enable the items that act on it. Titles and text come from the shared localization store in the
 * language passed in.
 */
#include "app/HelpCommands.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "app/Pasteboard.hpp"
#include "autoconfig/ConfigurationCheck.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick::HelpCommands {

std::optional<size_t> selectedSession(const std::vector<HelpSessionState>& sessions) {
    for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].isStreaming) return i;
    if (!sessions.empty()) return 0;
    return std::nullopt;
}

std::vector<HelpMenuItem> body(const std::vector<HelpSessionState>& sessions, DisplaySenderLanguage language,
                               const UserDefaults& defaults) {
    auto& store = LocalizationStore::shared();
    const auto selected = selectedSession(sessions);
    // Points into the caller's vector and is null when there are no sessions, which disables the
    // cable test and the capture restart below.
    const HelpSessionState* session = selected ? &sessions[*selected] : nullptr;
    std::vector<HelpMenuItem> items;
    auto add = [&](HelpAction action, const char* key, bool enabled = true) {
        items.push_back(HelpMenuItem{action, key, store.text(key, language), enabled});
    };
    auto separator = [&] { items.push_back(HelpMenuItem{std::nullopt, "", "", true}); };
    add(HelpAction::setupCheck, "sender.v4.help_setup_check");
    add(HelpAction::cableTest, "sender.cable_test.button", session && !session->isCableTesting);
    // A streaming session is preferred, so this is enabled whenever one exists: {idle, streaming}
    // selects index 1. With {idle, idle} index 0 is selected, leaving the restart disabled but the
    // cable test enabled.
    add(HelpAction::restartCapture, "sender.button.restart_capture", session && session->isStreaming);
    separator();
    add(HelpAction::setupGuide, "sender.v4.setup_guide");
    add(HelpAction::restartLoginHelp, "sender.help.restart_login_menu");
    separator();
    add(HelpAction::copyReport, "sender.settings.copy_report");
    add(HelpAction::openDiagnostics, "sender.help.diagnostics_menu");
    // Read at each build, so a changed setting shows the next time the items are made.
    if (defaults.boolForKey(kReportUploadKey)) add(HelpAction::sendReport, "sender.settings.send_report");
    add(HelpAction::showLogs, "sender.settings.show_logs");
    add(HelpAction::copyDiagnostics, "sender.settings.copy_diagnostics");
    add(HelpAction::exportLogs, "sender.help.export_logs");
    return items;
}

std::string diagnosticsText(const std::vector<ConfigurationCheck>& rows, DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    std::string text;
    for (const auto& row : rows) {
        // The break goes before each row but the first, so two rows give one line feed and none
        // trails.
        if (!text.empty()) text += '\n';
        LocalizationArguments args(row.values.begin(), row.values.end());
        text += store.text(row.titleKey, language) + ": " + store.text(row.detailKey, language, args);
    }
    return text;
}

void copyDiagnostics(const std::optional<std::vector<ConfigurationCheck>>& rows, DisplaySenderLanguage language,
                     Pasteboard& pasteboard) {
    // Absent rows leave the pasteboard alone; a present but empty list still replaces its content
    // with empty text.
    if (!rows) return;
    pasteboard.setPlainText(diagnosticsText(*rows, language));
}

}  // namespace tarnwick::HelpCommands
