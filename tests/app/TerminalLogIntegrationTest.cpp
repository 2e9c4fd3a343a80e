// What the terminal shows of a running app: by default its status lines and
// errors only, the log file holding every line; with --verbose the whole log.

#include <gtest/gtest.h>

#include <chrono>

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

INSTANTIATE_TEST_SUITE_P(Starts, TerminalLog,
                         ::testing::Values(Case{"plain", {}, false}, Case{"verbose", {"--verbose"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
