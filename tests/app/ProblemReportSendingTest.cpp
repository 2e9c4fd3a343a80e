// The problem report's consent, upload and answer: the decisions over
// recording ports, then the Qt dialog and the Qt upload against a loopback
// HTTP server of the test's own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/Pasteboard.hpp"
#include "app/ProblemReportSending.hpp"
#include "app/fake/RecordingAppAlerts.hpp"
#include "diagnostics/ProblemReport.hpp"
#include "tests/app/LoopbackHttpServer.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/LogRecorder.hpp"

namespace tarnwick {
namespace {

// The fixed timestamp makes every call give an equal report, so a test can compare a posted body
// with the payload of a fresh sample.
ProblemReport sampleReport() {
    ProblemReport report;
    report.timestamp = "2026-12-15T09:47:39Z";
    report.logs = std::vector<std::string>{"started"};
    return report;
}

// Ports that write down what they are asked and answer from the fields below. A test sets consent,
// status and answer before sending, then reads the lists.
struct Recorded {
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    std::shared_ptr<RecordingAppAlerts> alerts = std::make_shared<RecordingAppAlerts>();
    std::vector<std::string> shownHosts, posted;
    bool consent = true;
    int status = 200;
    std::string answer;

    // The lambdas hold this object's address, so it must stay in place and outlive the ports.
    ProblemReportPorts ports() {
        ProblemReportPorts p;
        p.pasteboard = pasteboard;
        p.alerts = alerts;
        p.confirm = [this](const std::string& host, const std::string&, DisplaySenderLanguage) {
            shownHosts.push_back(host);
            return consent;
        };
        // Calls done before returning, so the outcome is already recorded when
        // confirmAndSendReport returns and these tests need no event loop.
        p.post = [this](const std::string&, const std::string& body, std::function<void(int, std::string)> done) {
            posted.push_back(body);
            done(status, answer);
        };
        return p;
    }
};

TEST(ProblemReportSending, OnlyA200AnswerWithAnIdCountsAsSent) {
    struct Case {
        int status;
        std::string answer;
        // The id expected on the pasteboard; nullopt where the answer must not count as sent.
        std::optional<std::string> id;
    } cases[] = {
        {200, R"({"id":"R-1"})", "R-1"}, {201, R"({"id":"R-1"})", std::nullopt}, {200, R"({"id":""})", std::nullopt},
        {200, R"({"id":7})", std::nullopt}, {200, "not json", std::nullopt}, {0, "", std::nullopt},
    };
    // A new recorder for each case, so the counts of one don't carry into the next.
    for (const auto& c : cases) {
        Recorded r;
        r.status = c.status, r.answer = c.answer;
        confirmAndSendReport(sampleReport(), "https://reports.example/api/report", DisplaySenderLanguage::english,
                             r.ports());
        EXPECT_EQ(r.shownHosts, std::vector<std::string>{"reports.example"});
        ASSERT_EQ(r.posted.size(), 1u);
        EXPECT_EQ(r.posted[0], sampleReport().payload());
        // For the refused answers the pasteboard must stay unset, not become an empty string.
        EXPECT_EQ(r.pasteboard->text, c.id) << c.answer;
        ASSERT_EQ(r.alerts->shown.size(), 1u);
        // An alert comes either way, and only the one for success names the id. The 201 case
        // carries R-1 in its answer too, yet its alert must not mention it.
        const bool sent = r.alerts->shown[0].body.find("R-1") != std::string::npos;
        EXPECT_EQ(sent, c.id.has_value()) << r.alerts->shown[0].body;
    }
}

TEST(ProblemReportSending, CancelSendsNothingAndWithoutAnEndpointNothingIsAsked) {
    Recorded cancelled;
    // The host is still asked about here; the refusal stops both the upload and the alert.
    cancelled.consent = false;
    confirmAndSendReport(sampleReport(), "https://reports.example/api/report", DisplaySenderLanguage::english,
                         cancelled.ports());
    EXPECT_TRUE(cancelled.posted.empty());
    EXPECT_TRUE(cancelled.alerts->shown.empty());

    testing::LogRecorder lines;
    Recorded none;
    // An empty endpoint ends before the consent question, but not silently: the person gets one
    // alert and the log one line.
    confirmAndSendReport(sampleReport(), "", DisplaySenderLanguage::english, none.ports());
    EXPECT_TRUE(none.shownHosts.empty());
    EXPECT_TRUE(none.posted.empty());
    EXPECT_EQ(none.alerts->shown.size(), 1u);
    EXPECT_TRUE(lines.contains("[report] no report endpoint is set: nothing was sent"));
}


// Answers the consent dialog once it shows: reads what it shows, then presses a button or closes it.
void answerDialog(const char* button, std::string& host, std::string& json) {
    // Set up before the report is sent, because the timer has to fire while the dialog is waiting
    // for its answer. The host and json strings are held by reference and must live until then.
    QTimer::singleShot(50, [button, &host, &json] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Other top-level widgets, and a consent dialog already hidden from an earlier round,
            // are passed over.
            if (w->objectName() != "problemReportConsent" || !w->isVisible()) continue;
            host = w->findChild<QLabel*>("destinationHost")->text().toStdString();
            json = w->findChild<QPlainTextEdit*>("reportJson")->toPlainText().toStdString();
            // A null button stands for closing the window without choosing.
            if (button) w->findChild<QPushButton*>(button)->click();
            else w->close();
            return;
        }
        // Not showing yet, so look again in another 50 ms.
        answerDialog(button, host, json);
    });
}

TEST(ProblemReportSending, TheDialogShowsWhatIsSentAndTheUploadPostsIt) {
    testing::ensureQtApplication("offscreen");
    testing::LoopbackServer server(200, R"({"id":"R-1"})");
    ASSERT_NE(server.port(), 0);
    auto pasteboard = std::make_shared<RecordingPasteboard>();
    auto alerts = std::make_shared<RecordingAppAlerts>();
    const ProblemReportPorts ports = desktopProblemReportPorts(pasteboard, alerts);
    const std::string endpoint = "http://localhost:" + std::to_string(server.port()) + "/api/report";

    // The cast gives both entries one type, which a braced list in a range-for needs. Closing the
    // window must count as a refusal just as the cancel button does.
    for (const char* button : {"cancel", static_cast<const char*>(nullptr)}) {
        std::string host, json;
        answerDialog(button, host, json);
        confirmAndSendReport(sampleReport(), endpoint, DisplaySenderLanguage::english, ports);
        // The port in the endpoint isn't part of the host shown.
        EXPECT_EQ(host, "localhost");
        EXPECT_TRUE(alerts->shown.empty());
    }

    std::string host, json;
    answerDialog("send", host, json);
    confirmAndSendReport(sampleReport(), endpoint, DisplaySenderLanguage::english, ports);
    // The real upload finishes through Qt's event loop, so events are pumped until the alert
    // appears or 10 seconds pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alerts->shown.empty() && std::chrono::steady_clock::now() < deadline) testing::processQtEvents();
    const std::string request = server.request();
    // Searching backwards from position 0 can match only at the start, so this checks the request
    // line comes first.
    EXPECT_EQ(request.rfind("POST /api/report HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("application/json; charset=utf-8"), std::string::npos);
    // The body starts after the blank line that ends the headers, whose four characters are
    // skipped.
    const auto body = nlohmann::json::parse(request.substr(request.find("\r\n\r\n") + 4));
    EXPECT_EQ(body["consent"], true);
    // Compared as parsed JSON, so spacing and key order don't matter.
    EXPECT_EQ(body["report"], nlohmann::json::parse(json));  // exactly what the dialog showed
    EXPECT_EQ(pasteboard->text, std::optional<std::string>("R-1"));
    ASSERT_EQ(alerts->shown.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
