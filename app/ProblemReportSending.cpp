/*
 * Gathers a problem report, asks for consent, posts it and tells the person how it ended.
 * makeProblemReport reads the service, the user defaults, the environment and the log file;
 * confirmAndSendReport takes the result together with the address from problemReportEndpoint. The
 * answer comes back through a callback, where reportIDFromAnswer decides between the sent and the
 * failed alert. No state is kept between calls: what the callback needs travels in its captures.
 */
#include "app/ProblemReportSending.hpp"

#include <unistd.h>

#include <array>
#include <ctime>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/AboutModel.hpp"
#include "app/AppAlert.hpp"
#include "app/HelpCommands.hpp"
#include "app/Pasteboard.hpp"
#include "autoconfig/MacCapability.hpp"
#include "diagnostics/ProblemReport.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"

#ifndef TARNWICK_REPORT_ENDPOINT
#define TARNWICK_REPORT_ENDPOINT ""
#endif

namespace tarnwick {

namespace {

std::string text(const char* key, DisplaySenderLanguage language, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, language, args);
}

std::string isoNow() {
    const std::time_t t = static_cast<std::time_t>(wallClockSeconds());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // gmtime_r fills the fields in UTC, which is what the closing Z states. tm_year counts from
    // 1900 and tm_mon from 0, so tm_year 125, tm_mon 0 and tm_mday 9 print as 2025-01-09.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// Builds one state for each session, in the order of the sessions, so the index that HelpCommands
// picks also fits the session list. Gives null without a service or when no session is picked.
std::shared_ptr<DisplaySenderSession> chosenSession(const DisplaySenderService* service) {
    if (!service) return nullptr;
    const auto& sessions = service->sessions.get();
    std::vector<HelpSessionState> states;
    for (const auto& s : sessions) states.push_back({s->link.isStreaming.get(), s->link.isCableTesting.get()});
    const auto index = HelpCommands::selectedSession(states);
    return index ? sessions[*index] : nullptr;
}

ReportScrubFacts scrubFacts() {
    ReportScrubFacts facts;
    // LOGNAME is handed in as the fallback for USER.
    facts.userName = Environment::value("USER", Environment::value("LOGNAME"));
    std::array<char, 256> host{};
    // The buffer starts zeroed and its last byte is held back from gethostname, which need not end
    // a cut-off name with a zero. The name read from it therefore ends within the array.
    if (::gethostname(host.data(), host.size() - 1) == 0) facts.computerName = host.data();
    return facts;
}

void showFailed(const ProblemReportPorts& ports, DisplaySenderLanguage language) {
    if (ports.alerts)
        ports.alerts->runModal(makeAppAlert(text("sender.report.failed_title", language),
                                            text("sender.report.failed_message", language), {"OK"}));
}

}  // namespace

ProblemReport makeProblemReport(const DisplaySenderService* service, const UserDefaults& defaults) {
    ProblemReport report;
    report.timestamp = isoNow();
    report.appVersion = AboutModel::kVersion;
    report.appBuild = AboutModel::kBuild;
    report.mac = makeLocalPairCapability();
    // Holds a key only where there is a value, so a setting that was not stored is absent from the
    // report instead of blank.
    std::map<std::string, std::string> settings;
    if (auto deep = defaults.stringForKey("app.tarnwick.preferences.deepColour")) settings["deepColour"] = *deep;
    if (auto transport = defaults.stringForKey("app.tarnwick.preferences.transport")) settings["transport"] = *transport;
    if (auto session = chosenSession(service)) {
        // Until the receiver has an active profile the report's iMac part keeps its initial state.
        if (session->receiver.activeProfile) report.imac = ProblemReportIMac::fromProfile(*session->receiver.activeProfile);
        if (!session->link.receiverIP.get().empty()) settings["receiverAddress"] = session->link.receiverIP.get();
        if (!session->link.localInterfaceIP.get().empty()) settings["localAddress"] = session->link.localInterfaceIP.get();
    }
    if (!settings.empty()) report.settings = settings;
    const auto lines = reportTailLines(Log::logFilePath(), 80, 65536);
    if (!lines.empty()) {
        // Read once for the whole log tail, as the names do not change from line to line.
        const ReportScrubFacts facts = scrubFacts();
        std::vector<std::string> kept;
        // A line for which the scrubber gives nothing is dropped, and the unscrubbed text is not
        // used in its place. If that happens to all the lines, logs is still assigned, as an empty
        // list.
        for (const auto& line : lines)
            if (auto scrubbed = scrubReportLine(line, facts)) kept.push_back(*scrubbed);
        report.logs = kept;
    }
    return report;
}

std::string problemReportEndpoint(const UserDefaults& defaults) {
    return reportEndpoint(Environment::get("TK_REPORT_URL"), defaults.stringForKey("app.tarnwick.preferences.reportURL"),
                          TARNWICK_REPORT_ENDPOINT);
}

std::optional<std::string> reportIDFromAnswer(int status, const std::string& answer) {
    // Other success codes count as failure too: 201 or 204 gives no id, and neither does 0, the
    // status for no answer.
    if (status != 200) return std::nullopt;
    auto id = readJsonRecord(answer, [](const JsonObjectReader& o) { return o.required<std::string>("id"); });
    if (!id || id->empty()) return std::nullopt;
    return id;
}

void confirmAndSendReport(const ProblemReport& report, const std::string& endpoint, DisplaySenderLanguage language,
                          const ProblemReportPorts& ports) {
    // Checked before the consent step, so nobody is asked to approve a report that has nowhere to
    // go.
    if (endpoint.empty()) {
        appLog().notice("[report] no report endpoint is set: nothing was sent");
        showFailed(ports, language);
        return;
    }
    // A missing confirm port counts as a refusal: without someone to ask, nothing is posted. A
    // refusal shows no alert.
    if (!ports.confirm || !ports.confirm(endpointHost(endpoint), report.json(true), language)) return;
    // The answer can arrive after this function has returned, so the ports are captured by value;
    // the copy keeps the pasteboard and the alerts alive until then.
    ports.post(endpoint, report.payload(), [ports, language](int status, std::string answer) {
        const auto id = reportIDFromAnswer(status, answer);
        if (!id) return showFailed(ports, language);
        // Copied before the alert runs, because a modal alert holds this callback until it is
        // closed; the id can be pasted while the alert is still up.
        if (ports.pasteboard) ports.pasteboard->setPlainText(*id);
        if (ports.alerts)
            ports.alerts->runModal(makeAppAlert(text("sender.report.sent_title", language),
                                                text("sender.report.sent_message", language, {{"id", *id}}), {"OK"}));
    });
}

}  // namespace tarnwick
