/*
 * Connects the process's diagnostics to the sessions and to the Help menu. One AppDiagnostics is
 * made first; its health log then goes to the session host's ports and its work queue to the
 * menu's logs export. An export collects its settings afresh for each request, redacts with this
 * machine's facts plus the iMac names it is given, and reports the outcome through alerts on the
 * main queue. The problem report is built from the service at the moment it is sent or copied.
 */
#include "app/DiagnosticsWiring.hpp"

#include "app/AboutModel.hpp"
#include "app/AppAlert.hpp"
#include "app/HelpMenuWiring.hpp"
#include "app/Pasteboard.hpp"
#include "app/ProblemReportSending.hpp"
#include "diagnostics/ProblemReport.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "autoconfig/MacCapability.hpp"
#include "diagnostics/HealthLog.hpp"
#include "diagnostics/LogRedaction.hpp"
#include "diagnostics/LogsExport.hpp"
#include "diagnostics/LogsExportLeftovers.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

std::string appBuild() { return std::string(AboutModel::kVersion) + " (" + AboutModel::kBuild + ")"; }

// A redaction made once, with this machine's facts, on first use.
std::shared_ptr<const LogRedaction> thisMachineRedaction() {
    // A function-local static is initialised by one thread while others wait, so sessions can
    // share it. It knows this machine's facts only, which is why an export, with iMac names to
    // add, builds a redaction of its own.
    static const std::shared_ptr<const LogRedaction> redaction =
        std::make_shared<const LogRedaction>(RedactionFacts::ofThisMachine());
    return redaction;
}

// Wraps a session for an export without keeping it alive. If the session goes meanwhile, the
// receiver log still completes, with no text, so the export isn't left waiting, and the pair's
// text becomes a fixed sentence.
LogsExportSession exportSession(const std::shared_ptr<DisplaySenderSession>& session) {
    std::weak_ptr<DisplaySenderSession> weak = session;
    LogsExportSession out;
    out.fetchReceiverLog = [weak](double timeout, std::function<void(std::optional<std::string>, std::string)> done) {
        auto s = weak.lock();
        if (!s) return done(std::nullopt, "");
        s->fetchIMacLog(timeout, std::move(done));
    };
    out.autoConfigText = [weak] {
        auto s = weak.lock();
        return s ? s->pairSummaryText() : std::string("No session: this pair was never measured.\n");
    };
    return out;
}

}  // namespace

std::shared_ptr<AppDiagnostics> makeAppDiagnostics() {
    auto diagnostics = std::make_shared<AppDiagnostics>();
    HealthLog::Options options;
    options.directory = HomePaths::logs() / "Tarnwick";
    options.queue = DispatchQueue::make("app.tarnwick.Tarnwick.health-log");
    options.wallNow = [] { return wallClockSeconds(); };
    diagnostics->healthLog = HealthLog::make(std::move(options));
    diagnostics->workQueue = DispatchQueue::make("app.tarnwick.diagnostics.export");
    // What an export of an earlier run left when it was ended midway goes first.
    if (!isRunningUnderTestHost())
        diagnostics->workQueue->async([] {
            for (const auto& path : LogsExportLeftovers::removeLeftBehind(HomePaths::logs()))
                appLog().notice("[logs] removed what an export of an earlier run left: {}", path.string());
        });
    return diagnostics;
}

void wireSessionDiagnostics(DisplaySenderSessionHost& host, const std::shared_ptr<AppDiagnostics>& diagnostics) {
    // The callbacks hold the health log itself, not the AppDiagnostics, so rows and session ends
    // can still be written after that struct is dropped.
    auto& port = host.neighbours.diagnostics;
    auto log = diagnostics->healthLog;
    port.healthRow = [log](const HealthSample& sample) { log->appendSample(sample); };
    port.clockRow = [log](const HealthClockEvent& event) { log->appendClockEvent(event); };
    port.sessionEnded = [log](const std::string& healthSessionID) { log->endSession(healthSessionID); };
    port.redactReceiverLog = [](std::string_view text) { return thisMachineRedaction()->redact(text); };
}

namespace {

// A file that can't be opened gives an empty string. The cast is needed because isspace is
// undefined for a negative char other than EOF, which a byte above 127 can be.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// PRETTY_NAME of os-release, unquoted; empty when the file does not name one.
std::string distributionName(const fs::path& root) {
    // A missing file yields no lines, so the second place is tried, as it is when the first file
    // lacks the key.
    for (const char* place : {"etc/os-release", "usr/lib/os-release"}) {
        std::ifstream in(root / place);
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("PRETTY_NAME=")) continue;
            std::string value = line.substr(12);
            // Quotes go only as a matching pair, so 'Example 1' becomes Example 1. The size test
            // keeps a lone quote from counting as both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

}  // namespace

// The kernel and app build lines are written in any case; the distribution and computer lines are
// left out when their values are empty.
std::string diagnosticsSystemText(const fs::path& root) {
    // Written without a leading slash, because joining an absolute path would replace root
    // altogether.
    const std::string kernel = firstLine(root / "proc/sys/kernel/osrelease");
    std::string text = "System: Linux " + (kernel.empty() ? std::string("(kernel version unknown)") : kernel) + "\n";
    if (const std::string distribution = distributionName(root); !distribution.empty())
        text += "Distribution: " + distribution + "\n";
    if (const std::string model = sysctlString("hw.model", root); !model.empty()) text += "Computer: " + model + "\n";
    return text + "App build: " + appBuild() + "\n";
}

std::vector<std::string> knownIMacNames(const DisplaySenderService& service) {
    // Every name the app keeps, iMacs forgotten this run included (the model's family name is no one's name).
    std::vector<std::string> names = service.receiverNamesKept();
    // Compared in lower case but kept as written, and dropped only on a whole match: "iMac" and
    // "MAC" go, "Studio iMac" stays.
    std::erase_if(names, [](const std::string& name) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower == "imac" || lower == "mac";
    });
    for (const auto& s : service.sessions.get()) {
        if (!s) continue;
        const std::string address = s->link.receiverIP.get();  // a host name, where it is one
        if (!address.empty() && std::find(names.begin(), names.end(), address) == names.end()) names.push_back(address);
    }
    return names;
}

// The alerts and the pasteboard are copied out of the ports here, so both must be set before this
// call; replacing them later doesn't reach these menu items.
void wireDiagnosticsHelp(HelpMenuPorts& ports, const std::shared_ptr<AppDiagnostics>& diagnostics) {
    auto work = diagnostics->workQueue;
    ports.exportLogs = [work, alerts = ports.alerts](const std::vector<std::string>& imacNames,
                                                     DisplaySenderLanguage language,
                                                     const std::shared_ptr<DisplaySenderSession>& session,
                                                     const std::shared_ptr<DispatchQueue>& mainQueue) {
        LogsExportPorts p;
        p.mainQueue = mainQueue;
        p.workQueue = work;
        p.downloads = [] { return HomePaths::downloads(); };
        p.wallNow = [] { return wallClockSeconds(); };
        p.senderLogFile = Log::logFilePath();
        std::error_code ec;
        // The error_code form reports failure without throwing and then leaves the path empty.
        p.temporaryRoot = fs::temp_directory_path(ec);
        p.recordFolder = HomePaths::logs();
        // This machine's facts and the iMacs known now.
        RedactionFacts facts = RedactionFacts::ofThisMachine();
        for (const auto& name : imacNames) facts.hostNames.push_back(name);
        p.redaction = std::make_shared<const LogRedaction>(std::move(facts));
        p.systemText = diagnosticsSystemText();
        p.appBuild = appBuild();
        // A test's run of the app opens no mail program.
        if (!isRunningUnderTestHost()) p.composeMail = composeMailWithXdgEmail;
        std::optional<LogsExportSession> chosen;
        if (session) chosen = exportSession(session);
        // Copied out for the completion, which names the folder in its failure alert and doesn't
        // capture p.
        const std::string downloads = p.downloads().string();
        exportLogs(std::move(chosen), p, [alerts, language, mainQueue, downloads](const LogsArchiveResult& result) {
            // A failure ends here, so the archive path is used only when the error is empty.
            // Alerts are queued on the main queue, whichever thread this completion is called on.
            if (!result.error.empty()) {
                appLog().error("[logs] the bundle could not be made: {}", result.error);
                // The person is told why, in their words.
                if (alerts)
                    mainQueue->async([alerts, alert = makeLogsFailedAlert(language, result.failure, downloads)] {
                        alerts->runModal(alert);
                    });
                return;
            }
            appLog().notice("[logs] the bundle is at {}", result.archive.string());
            if (result.mailOpened || !alerts) return;
            // No mail program took it: the person is told where it is.
            appLog().notice("[logs] no mail program took the bundle; the person is told where it is");
            mainQueue->async([alerts, alert = makeLogsSavedAlert(language, result.archive.string())] {
                alerts->runModal(alert);
            });
        });
    };
    auto reportPorts = desktopProblemReportPorts(ports.pasteboard, ports.alerts);
    // The report is made at the click, from the service's state at that time, while the sending
    // ports made above serve every click.
    ports.sendReport = [reportPorts](const DisplaySenderService& service) {
        auto defaults = UserDefaults::standard();
        const ProblemReport report = makeProblemReport(&service, *defaults);
        confirmAndSendReport(report, problemReportEndpoint(*defaults), service.preferences.language.get(), reportPorts);
    };
    ports.copyReport = [pasteboard = ports.pasteboard](const DisplaySenderService& service) {
        // Without a pasteboard no report is built at all.
        if (pasteboard) pasteboard->setPlainText(makeProblemReport(&service, *UserDefaults::standard()).json(true));
    };
}

}  // namespace tarnwick
