// The problem report's document, its scrubbed log lines, the log tail and the
// choice of endpoint.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "diagnostics/ProblemReport.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

TEST(ProblemReport, TheDocumentHasSortedKeysAndLeavesAbsentPartsOut) {
    ProblemReport report;
    report.timestamp = "2026-12-15T09:47:39Z";
    // Compared as raw text, so key order, the lack of whitespace and the missing imac, settings
    // and logs keys are all held at once; comparing parsed JSON would let a change of order
    // through.
    EXPECT_EQ(report.json(false),
              R"({"app":{"build":"1","name":"Tarnwick","version":"1.0"},"source":"sender","timestamp":"2026-12-15T09:47:39Z","version":1})");
    MonitorDisplayProfile profile;
    // A depth of 8 without P3 goes in together with tileProtocol 3, and depth 10 with P3 is
    // expected out, so fromProfile must not copy these two fields straight across.
    profile.panelWidth = 5120, profile.panelHeight = 2880, profile.refreshRate = 60;
    profile.panelDepth = 8, profile.panelP3 = false, profile.tileProtocol = 3;
    PairCapability capability;
    capability.model = "iMac20,1";
    profile.capability = capability;
    report.imac = ProblemReportIMac::fromProfile(profile);
    report.settings = std::map<std::string, std::string>{{"transport", "network"}};
    report.logs = std::vector<std::string>{"a/b"};
    const auto body = nlohmann::json::parse(report.payload());
    EXPECT_EQ(body["consent"], true);
    // Both sides are parsed first, so only the content has to agree and json(true) may differ from
    // the payload in layout.
    EXPECT_EQ(body["report"], nlohmann::json::parse(report.json(true)));
    const auto& imac = body["report"]["imac"];
    EXPECT_EQ(imac["model"], "iMac20,1");
    EXPECT_EQ(imac["panelDepth"], 10);
    EXPECT_EQ(imac["panelP3"], true);
    // A key holding null would still count as contained, so an unset value has to leave its key
    // out altogether.
    EXPECT_FALSE(imac.contains("drawableRetention"));
    EXPECT_FALSE(imac.contains("tileDeep"));
    EXPECT_NE(report.json(false).find("\"a/b\""), std::string::npos);  // slashes as they are
}

TEST(ProblemReport, LogLinesAreScrubbedOrDropped) {
    const ReportScrubFacts facts{"anna", "Annas Laptop"};
    // nullopt means the whole line is dropped, which differs from a line scrubbed down to some
    // text. The rows also fix two broad matches: a clock time such as 12:30:45 is taken for an
    // address, and a home path outside the log folders shrinks to [path] as a whole.
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"  connect to 192.168.1.20 ok  ", "connect to [address removed] ok"},
        {"at 12:30:45 done", "at [address removed] done"},
        {"log /Users/anna/Library/Logs/Tarnwick/x.log", "log /Users/[user]/Library/Logs/Tarnwick/x.log"},
        {"log /home/anna/.local/state/tarnwick/x.log", "log /home/[user]/.local/state/tarnwick/x.log"},
        {"open /home/anna/Documents/tax.pdf", "open [path]"},
        {"user anna here", "user [user] here"},
        {"[bonjour] published Tarnwick Annas-Mac.local.", "[bonjour] published Tarnwick [computer].local."},
        {"on Annas Laptop now", "on [computer] now"},
        {"TOKEN=1", std::nullopt},
        {"PrivateKey loaded", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scrubReportLine(c.in, facts), c.out) << c.in;
}

TEST(ProblemReport, TheTailReadsTheLastBlockAndDropsAPartialFirstLine) {
    testing::TempDir temp;
    const auto file = temp / "app.log";
    // 65535 characters and the newline make 65536 bytes, exactly the block size passed below, so
    // the read starts at the first byte and the long line counts as complete.
    std::string exact(65535, 'x');
    exact += '\n';
    { std::ofstream(file) << exact; }
    // The empty last element is what follows the final newline.
    EXPECT_EQ(reportTailLines(file, 80, 65536), (std::vector<std::string>{std::string(65535, 'x'), ""}));
    { std::ofstream(file) << "y" << exact; }
    // One more byte makes 65537, so the block begins inside the long line; that piece is dropped
    // and just the empty text after the newline remains.
    EXPECT_EQ(reportTailLines(file, 80, 65536), (std::vector<std::string>{""}));
    { std::ofstream(file) << "one\ntwo\nthree"; }
    EXPECT_EQ(reportTailLines(file, 2, 65536), (std::vector<std::string>{"two", "three"}));
    EXPECT_TRUE(reportTailLines(temp / "none", 80, 65536).empty());
    EXPECT_TRUE(reportTailLines(file, 0, 65536).empty());
}

TEST(ProblemReport, TheEndpointTakesTheFirstAcceptableSourceAndMayBeNone) {
    const std::string builtIn = "https://reports.example.net/api/report";
    // Plain http passes for localhost but not for the numeric loopback address, which falls
    // through to the user default. An https URL without a host is refused too, and an empty
    // built-in value yields an empty endpoint.
    struct Case {
        std::optional<std::string> environment, userDefault;
        std::string builtIn, expected;
    } cases[] = {
        {"https://a.example/api/report", "https://b.example/api/report", builtIn, "https://a.example/api/report"},
        {"http://localhost:8123/api/report", std::nullopt, builtIn, "http://localhost:8123/api/report"},
        {"http://127.0.0.1:8123/api/report", "https://b.example/api/report", builtIn, "https://b.example/api/report"},
        {"https:///api/report", std::nullopt, builtIn, builtIn},
        {std::nullopt, "http://b.example/api/report", builtIn, builtIn},
        {std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reportEndpoint(c.environment, c.userDefault, c.builtIn), c.expected) << c.environment.value_or("-");
    EXPECT_EQ(endpointHost("http://LocalHost:8123/api/report"), "localhost");
}

}  // namespace
}  // namespace tarnwick
