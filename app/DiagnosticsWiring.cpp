#include "app/DiagnosticsWiring.hpp"

#include "app/AboutModel.hpp"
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
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

const Log kLog("app");

std::string appBuild() { return std::string(AboutModel::kVersion) + " (" + AboutModel::kBuild + ")"; }

// A redaction made once, with this machine's facts, on first use.
std::shared_ptr<const LogRedaction> thisMachineRedaction() {
    static const std::shared_ptr<const LogRedaction> redaction =
        std::make_shared<const LogRedaction>(RedactionFacts::ofThisMachine());
    return redaction;
}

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
    return diagnostics;
}

void wireSessionDiagnostics(DisplaySenderSessionHost& host, const std::shared_ptr<AppDiagnostics>& diagnostics) {
    auto& port = host.neighbours.diagnostics;
    auto log = diagnostics->healthLog;
    port.healthRow = [log](const HealthSample& sample) { log->appendSample(sample); };
    port.clockRow = [log](const HealthClockEvent& event) { log->appendClockEvent(event); };
    port.sessionEnded = [log](const std::string& healthSessionID) { log->endSession(healthSessionID); };
    port.redactReceiverLog = [](std::string_view text) { return thisMachineRedaction()->redact(text); };
}

std::string diagnosticsSystemText() {
    return "Mac model: " + sysctlString("hw.model") + "\nmacOS: " + systemVersion() + "\nApp build: " + appBuild() + "\n";
}

void wireDiagnosticsHelp(HelpMenuPorts& ports, const std::shared_ptr<AppDiagnostics>& diagnostics) {
    auto work = diagnostics->workQueue;
    ports.exportLogs = [work](const std::shared_ptr<DisplaySenderSession>& session,
                              const std::shared_ptr<DispatchQueue>& mainQueue) {
        LogsExportPorts p;
        p.mainQueue = mainQueue;
        p.workQueue = work;
        p.downloads = [] { return HomePaths::downloads(); };
        p.wallNow = [] { return wallClockSeconds(); };
        p.senderLogFile = Log::logFilePath();
        std::error_code ec;
        p.temporaryRoot = fs::temp_directory_path(ec);
        p.redaction = thisMachineRedaction();
        p.systemText = diagnosticsSystemText();
        p.appBuild = appBuild();
        // A test's run of the app opens no mail program.
        if (!isRunningUnderTestHost()) p.composeMail = composeMailWithXdgEmail;
        std::optional<LogsExportSession> chosen;
        if (session) chosen = exportSession(session);
        exportLogs(std::move(chosen), p, [](const LogsArchiveResult& result) {
            if (!result.error.empty()) kLog.error("[logs] the bundle could not be made: {}", result.error);
            else kLog.notice("[logs] the bundle is at {}", result.archive.string());
        });
    };
    auto reportPorts = desktopProblemReportPorts(ports.pasteboard, ports.alerts);
    ports.sendReport = [reportPorts](const DisplaySenderService& service) {
        auto defaults = UserDefaults::standard();
        const ProblemReport report = makeProblemReport(&service, *defaults);
        confirmAndSendReport(report, problemReportEndpoint(*defaults), service.preferences.language.get(), reportPorts);
    };
    ports.copyReport = [pasteboard = ports.pasteboard](const DisplaySenderService& service) {
        if (pasteboard) pasteboard->setPlainText(makeProblemReport(&service, *UserDefaults::standard()).json(true));
    };
}

}  // namespace tarnwick
