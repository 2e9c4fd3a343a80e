/*
 * Takes an export from the session's texts to a finished archive and an optional mail message.
 * With or without a session, exportLogs ends in packAndMail, which reads and redacts on the
 * calling queue, leaves the zipping and the mail to workQueue and posts the result to mainQueue.
 * The closures own their contents, ports and `done`, because the functions that make them may
 * return before they run.
 */
#include "diagnostics/LogsExport.hpp"

#include <unistd.h>

#include "diagnostics/ChildProcess.hpp"
#include "diagnostics/LogRedaction.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

constexpr double kReceiverLogTimeout = 10;
constexpr const char* kNoSession = "no session was up, so the iMac app's log was not fetched";

void packAndMail(LogsBundleContents contents, const LogsExportPorts& ports,
                 std::function<void(const LogsArchiveResult&)> done) {
    auto redacted = [&ports](const std::string& text) { return ports.redaction ? ports.redaction->redact(text) : text; };
    // The note below is set in either case; readme reads it only when the log is missing.
    if (auto log = LogsBundle::tail(ports.senderLogFile, LogsBundle::senderLogLimit)) contents.senderLog = redacted(*log);
    contents.senderLogNote = "Tarnwick has no log file yet";
    // The receiver's log came redacted for this machine; the names of the iMacs go here too.
    if (contents.receiverLog) contents.receiverLog = redacted(*contents.receiverLog);
    contents.autoConfig = redacted(contents.autoConfig);
    contents.system = ports.systemText;
    // The time and the folder are taken before the work is queued, so the archive's day is that of
    // the request even if zipping ends after midnight.
    const double now = ports.wallNow();
    const auto destination = ports.downloads();
    const std::string subject = "Tarnwick logs " + ports.appBuild;
    ports.workQueue->async([contents = std::move(contents), ports, now, destination, subject,
                            done = std::move(done)] {
        LogsArchiveResult result =
            LogsBundle::makeArchive(contents, destination, now, ports.temporaryRoot, ports.zipProgram, ports.recordFolder);
        // An empty error is the sign of success. A mail program that fails only leaves mailOpened
        // false; the archive still counts as made.
        if (result.error.empty() && ports.composeMail) result.mailOpened = ports.composeMail(result.archive, subject);
        ports.mainQueue->async([done, result] { done(result); });
    });
}

}  // namespace

void exportLogs(std::optional<LogsExportSession> session, const LogsExportPorts& ports,
                std::function<void(const LogsArchiveResult&)> done) {
    LogsBundleContents contents;
    if (!session) {
        contents.receiverLogNote = kNoSession;
        contents.autoConfig = "No session: this pair was never measured.\n";
        packAndMail(std::move(contents), ports, std::move(done));
        return;
    }
    // Taken before the fetch, so it describes the pair as it was when the export began.
    contents.autoConfig = session->autoConfigText();
    session->fetchReceiverLog(kReceiverLogTimeout, [contents, ports, done = std::move(done)](
                                                        std::optional<std::string> log, std::string note) mutable {
        contents.receiverLog = std::move(log);
        contents.receiverLogNote = note.empty() ? kNoSession : std::move(note);
        packAndMail(std::move(contents), ports, std::move(done));
    });
}

bool composeMailWithXdgEmail(const std::filesystem::path& archive, const std::string& subject) {
    static const std::filesystem::path kProgram = "/usr/bin/xdg-email";
    // A missing program is told apart without starting a child process.
    if (::access(kProgram.c_str(), X_OK) != 0) return false;
    return runProgram(kProgram, {"--subject", subject, "--attach", archive.string()}) == 0;
}

}  // namespace tarnwick
