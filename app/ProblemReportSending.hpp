#pragma once
// The Help menu's problem report: built first, then shown to the person with
// the host it goes to; Send posts exactly what was shown, Cancel or closing
// sends nothing. A 200 answer with an id puts the id on the clipboard and
// says so; anything else says the report was not sent. Without an endpoint
// nothing is sent and the person is told. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

class AppAlerts;
class DisplaySenderService;
class Pasteboard;
class UserDefaults;
struct ProblemReport;

struct ProblemReportPorts {
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<AppAlerts> alerts;
    // Shows the destination host and the report's JSON, read-only; true only for Send.
    std::function<bool(const std::string& host, const std::string& json, DisplaySenderLanguage language)> confirm;
    // Posts the body as JSON; answers the HTTP status (0 when no answer came) and
    // the answer's body, on the main queue.
    std::function<void(const std::string& url, const std::string& body,
                       std::function<void(int status, std::string answer)> done)>
        post;
};

// The report of this moment: this computer, the chosen session's receiver and
// addresses, the transport and deep-colour settings, the scrubbed log tail.
ProblemReport makeProblemReport(const DisplaySenderService* service, const UserDefaults& defaults);

// "TK_REPORT_URL", the user default, else the build's endpoint (possibly none).
std::string problemReportEndpoint(const UserDefaults& defaults);

// The id of a 200 answer whose JSON object holds a non-empty "id".
std::optional<std::string> reportIDFromAnswer(int status, const std::string& answer);

void confirmAndSendReport(const ProblemReport& report, const std::string& endpoint, DisplaySenderLanguage language,
                          const ProblemReportPorts& ports);

// The Qt consent dialog and the Qt Network upload.
ProblemReportPorts desktopProblemReportPorts(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<AppAlerts> alerts);

}  // namespace tarnwick
