// The logs export on pumped queues, zipping for real into a temporary
// Downloads folder; the session is a stand-in that answers as a receiver would.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "diagnostics/LogRedaction.hpp"
#include "diagnostics/LogsExport.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tarnwick {
namespace {

// Runs exportLogs from start to callback on the test's own thread, then reads the finished archive
// back with unzip. The fixture fills the ports with temporary folders, a fixed clock, known names
// to redact and a mail function that only records its calls. Its run() pumps the work and main
// queues in turn until the result arrives. Tests change a port, the sender's log or the session
// before run(), then compare files in the archive, the recorded mails and the returned result.
std::string unzipped(const fs::path& archive, const std::string& member) {
    std::string out;
    // The error output is discarded, so a file that is not in the archive reads as an empty
    // string, just like an empty file. The case without a receiver log relies on this.
    const std::string command = "unzip -p '" + archive.string() + "' '" + member + "' 2>/dev/null";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string line14(const std::string& readme) {
    std::istringstream in(readme);
    std::string line;
    for (int i = 0; i < 14; ++i) std::getline(in, line);
    return line;
}

struct LogsExportTest : ::testing::Test {
    testing::TempDir temp;
    std::shared_ptr<PumpedQueue> main = std::make_shared<PumpedQueue>("app.tarnwick.main", true);
    std::shared_ptr<PumpedQueue> work = std::make_shared<PumpedQueue>("app.tarnwick.diagnostics.export", true);
    // One entry per call of the mail function, with the archive and the subject, whatever answer
    // that call gave.
    std::vector<std::pair<fs::path, std::string>> mails;
    bool mailProgram = true;  // whether the stand-in mail program takes the archive
    LogsExportPorts ports;

    void SetUp() override {
        if (!fs::exists("/usr/bin/zip") || !testing::hasProgram("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
        fs::create_directories(temp / "tmp");
        ports.mainQueue = main;
        ports.workQueue = work;
        // The folder is not created here, so the export has to make it.
        ports.downloads = [this] { return temp / "Downloads"; };
        // A fixed time gives each export in a test the same day, which is what makes a second
        // archive need a number.
        ports.wallNow = [] { return 1.8e9; };
        ports.senderLogFile = temp / "Tarnwick.sender.stderr.log";
        ports.temporaryRoot = temp / "tmp";
        RedactionFacts facts;
        facts.userNames = {"anna"};
        facts.hostNames = {"Studio iMac"};
        ports.redaction = std::make_shared<const LogRedaction>(facts);
        ports.systemText = "System: Linux 6.1.0\n";
        ports.appBuild = "1.0 (1)";
        // The flag is read through this at each call, so a test can still change the answer after
        // SetUp.
        ports.composeMail = [this](const fs::path& archive, const std::string& subject) {
            mails.emplace_back(archive, subject);
            return mailProgram;
        };
    }
    LogsArchiveResult run(std::optional<LogsExportSession> session) {
        std::optional<LogsArchiveResult> result;
        // The ports are handed over as they stand now, so changes a test makes after SetUp count.
        // The callback writes to a local variable, which is why the pumping has to happen before
        // this function returns.
        exportLogs(std::move(session), ports, [&](const LogsArchiveResult& r) { result = r; });
        // Work can post to main and main back to work, hence several rounds. The limit of five
        // turns an export that never answers into a failed expectation instead of a hang.
        for (int i = 0; i < 5 && !result; ++i) {
            work->runUntilIdle();
            main->runUntilIdle();
        }
        EXPECT_TRUE(result);
        return result.value_or(LogsArchiveResult{});
    }
};

TEST_F(LogsExportTest, WithoutASessionTheBundleSaysSoAndTheSenderLogIsRedacted) {
    // One line for each treatment: a user name is replaced within its line, the pairing line goes
    // whole, and an IPv6 and an IPv4 address are each replaced. Three lines in therefore give two
    // out.
    std::ofstream(ports.senderLogFile) << "start by anna\nPairing code 123456\nbound ::1 and 10.0.0.2\n";
    const auto result = run(std::nullopt);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(line14(unzipped(result.archive, "README.txt")),
              "  TarnwickDisplay.stats.log — not in this bundle — no session was up, so the iMac app's log was not fetched");
    EXPECT_EQ(unzipped(result.archive, "auto-config.txt"), "No session: this pair was never measured.\n");
    EXPECT_EQ(unzipped(result.archive, "Tarnwick.sender.stderr.log"),
              "start by [user]\nbound [address removed] and [address removed]\n");
    EXPECT_EQ(unzipped(result.archive, "system.txt"), "System: Linux 6.1.0\n");
    ASSERT_EQ(mails.size(), 1u);
    // The subject carries the build text from the ports, and the mail gets the same path that the
    // caller gets.
    EXPECT_EQ(mails[0], std::make_pair(result.archive, std::string("Tarnwick logs 1.0 (1)")));
}

TEST_F(LogsExportTest, TheSessionsAnswerOrItsSilenceReachesTheBundle) {
    struct Case {
        std::optional<std::string> log;
        std::string note, receiverFile, readmeLine;
    } cases[] = {
        {std::string("receiver ran\n"), "", "receiver ran\n",
         "  TarnwickDisplay.stats.log — the iMac app's log (the last 20 MB), fetched over the session"},
        {std::nullopt, "the iMac app did not answer in 10 s", "",
         "  TarnwickDisplay.stats.log — not in this bundle — the iMac app did not answer in 10 s"},
    };
    for (const auto& c : cases) {
        // Starts at 0, so the check for 10 fails if the session is never asked.
        double askedTimeout = 0;
        LogsExportSession session;
        session.fetchReceiverLog = [&](double timeout, auto done) {
            askedTimeout = timeout;
            // The answer is posted to the main queue, not given inside the call, so the export has
            // to wait for it. The callback and the case are captured by copy because the task runs
            // after this function has returned.
            main->async([done, c] { done(c.log, c.note); });
        };
        session.autoConfigText = [] { return std::string("decided: tiles\n"); };
        const auto result = run(session);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(askedTimeout, 10);
        EXPECT_EQ(unzipped(result.archive, "TarnwickDisplay.stats.log"), c.receiverFile);
        EXPECT_EQ(line14(unzipped(result.archive, "README.txt")), c.readmeLine);
        EXPECT_EQ(unzipped(result.archive, "auto-config.txt"), "decided: tiles\n");
        EXPECT_EQ(line14(unzipped(result.archive, "README.txt")).empty(), false);
    }
    EXPECT_EQ(mails.size(), 2u);
    EXPECT_NE(mails[0].first, mails[1].first);  // the second archive took "-2.zip"
}

// A known iMac's name leaves every text of the bundle, the receiver's log and
// the pair's configuration text included; whether a mail program took the
// archive reaches the caller.
TEST_F(LogsExportTest, TheIMacsNameLeavesEveryFileAndTheMailAnswerComesBack) {
    std::ofstream(ports.senderLogFile) << "dialling Studio iMac at 192.0.2.7\n";
    // Both rounds read the same sender log and differ only in the mail program's answer, so a
    // refused mail must still leave a complete archive and no error.
    for (const bool program : {true, false}) {
        mailProgram = program;
        LogsExportSession session;
        session.fetchReceiverLog = [&](double, auto done) {
            main->async([done] { done(std::string("paired with Studio iMac\n"), ""); });
        };
        // The name is removed because SetUp lists it among the host names; the address is in no
        // list and is recognised by its form.
        session.autoConfigText = [] { return std::string("pair Studio iMac 192.0.2.7: tiles\n"); };
        const auto result = run(session);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.mailOpened, program);
        for (const char* member : {"Tarnwick.sender.stderr.log", "TarnwickDisplay.stats.log", "auto-config.txt"}) {
            const std::string text = unzipped(result.archive, member);
            EXPECT_EQ(text.find("Studio iMac"), std::string::npos) << member << ": " << text;
            EXPECT_EQ(text.find("192.0.2.7"), std::string::npos) << member << ": " << text;
        }
    }
}

TEST_F(LogsExportTest, AFailedArchiveOpensNoMailAndReportsTheError) {
    ports.zipProgram = temp / "no-such-zip";
    const auto result = run(std::nullopt);
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(mails.empty());
}

}  // namespace
}  // namespace tarnwick
