// What the terminal shows of a running app: by default its status lines and
// errors only, the log file holding every line; with --verbose the whole log.
// The log file has each line as it is written, while the app runs and after
// it is killed.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/app/AppProcess.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::AppProcess;
using testing::TempDir;

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool mirrored;
};

class TerminalLog : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalLog, ShowsTheWholeLogOnlyWhenAskedTo) {
    TempDir home;
    AppProcess app(home.path(), GetParam().arguments,
                   {{"TK_LOG_STDERR", "0"}});
    const auto logFile = home.path() / ".local/state/tarnwick/Tarnwick.sender.stderr.log";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (testing::readFile(logFile).find("Tarnwick is running") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && !app.waitForExit(50ms)) {
    }
    ASSERT_NE(testing::readFile(logFile).find("Tarnwick is running"), std::string::npos) << app.standardError();
    app.terminate();
    const std::string terminal = app.standardError();
    EXPECT_EQ(terminal.find("Tarnwick is running") != std::string::npos, GetParam().mirrored) << terminal;
    // The no-bus notice is said once, whatever the log shows.
    const std::string notice = "tarnwick: no session bus";
    const auto first = terminal.find(notice);
    EXPECT_NE(first, std::string::npos) << terminal;
    EXPECT_EQ(terminal.find(notice, first + 1), std::string::npos) << terminal;
}

// Each log line's category and text, from the lines `stamp` (the date and
// time, and in the file the pid) begins; other lines are left out.
std::vector<std::string> logLines(const std::string& text, const std::regex& stamp) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, stamp)) lines.push_back(match.suffix());
    return lines;
}

// A line of an ordinary level, caused as a person would (a second copy hands
// over a disconnect), is in the log file within a second while the app runs;
// and once the app is killed (SIGKILL: no exit code of its own runs) the file
// holds every line the app had written to the terminal, up to its last.
TEST(AppLogFile, HoldsEachLineAtOnceAndEveryLineAfterAKill) {
    TempDir home;
    const auto logFile = home.path() / ".local/state/tarnwick/Tarnwick.sender.stderr.log";
    AppProcess app(home.path(), {});
    ASSERT_TRUE(app.waitForError("Tarnwick is running", 30s)) << app.standardError();
    AppProcess second(home.path(), {"--disconnect"});
    ASSERT_EQ(second.waitForExit(10s), 0) << second.standardError();
    const std::string line = "[automation] handed-over launch argument action 'disconnect'";
    ASSERT_TRUE(app.waitForError(line)) << app.standardError();
    const auto seen = std::chrono::steady_clock::now();
    while (testing::readFile(logFile).find(line) == std::string::npos &&
           std::chrono::steady_clock::now() - seen < 1500ms)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(testing::readFile(logFile).find(line), std::string::npos) << "not in the file while the app runs";

    ASSERT_EQ(::kill(app.pid(), SIGKILL), 0);
    ASSERT_TRUE(app.waitForExit(10s).has_value());
    const auto terminal = logLines(app.standardError(), std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    const auto file = logLines(testing::readFile(logFile), std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d+ )"));
    ASSERT_FALSE(terminal.empty()) << app.standardError();
    // In the file in the same order; the file may have one more (it is written first).
    size_t at = 0;
    for (const auto& written : terminal) {
        while (at < file.size() && file[at] != written) ++at;
        ASSERT_LT(at, file.size()) << "missing from the file: " << written;
        ++at;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, TerminalLog,
                         ::testing::Values(Case{"plain", {}, false}, Case{"verbose", {"--verbose"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
