#pragma once
// The Help menu's logs export: asks the chosen session for the receiver's log
// (10 s at most), gathers this app's log tail, the pair's automatic
// configuration text and this computer's description, packs the bundle into
// the Downloads folder on a worker queue, then opens a mail message with the
// archive attached. Every text of the bundle passes the redaction. Nothing is
// sent by the app. Starts and ends on the main
// queue; `done` runs there exactly once.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/LogsBundle.hpp"

namespace tarnwick {

class DispatchQueue;
class LogRedaction;

// What the export needs of the chosen session.
struct LogsExportSession {
    // Answers the redacted receiver log, or none with a note saying why.
    std::function<void(double timeoutSeconds,
                       std::function<void(std::optional<std::string> log, std::string note)> done)>
        fetchReceiverLog;
    std::function<std::string()> autoConfigText;
};

struct LogsExportPorts {
    std::shared_ptr<DispatchQueue> mainQueue;
    std::shared_ptr<DispatchQueue> workQueue;  // the zipping and the mail program
    std::function<std::filesystem::path()> downloads;
    std::function<double()> wallNow;
    std::filesystem::path senderLogFile;
    std::filesystem::path temporaryRoot;
    std::filesystem::path zipProgram = "/usr/bin/zip";
    // Where each export writes down what it is making (LogsExportLeftovers); empty: nowhere.
    std::filesystem::path recordFolder;
    std::shared_ptr<const LogRedaction> redaction;
    std::string systemText;
    std::string appBuild;  // "1.0.2 (1000299)"
    // Opens a mail message with the archive attached; true when a mail
    // program took it. Runs on the work queue.
    std::function<bool(const std::filesystem::path& archive, const std::string& subject)> composeMail;
};

void exportLogs(std::optional<LogsExportSession> session, const LogsExportPorts& ports,
                std::function<void(const LogsArchiveResult&)> done);

// Opens the desktop's mail composer through "/usr/bin/xdg-email" with the
// subject and the attachment; false when the program is missing or failed.
bool composeMailWithXdgEmail(const std::filesystem::path& archive, const std::string& subject);

}  // namespace tarnwick
