/*
 * Checks what reaches the terminal: one function decides from arguments and environment whether
 * the whole log is mirrored, the other turns a single log entry into a terminal line or into
 * nothing.
 */
#include "app/TerminalLog.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick {
namespace {

TEST(TerminalLog, TheWholeLogOnlyWithVerboseOrTheTestsVariable) {
    // After a bare "--" the flag no longer counts, and a variable set to "0" leaves mirroring off.
    const struct {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool mirrored;
    } cases[] = {
        {{"tarnwick"}, {}, false},
        {{"tarnwick", "--connect", "--verbose"}, {}, true},
        {{"tarnwick", "--", "--verbose"}, {}, false},
        {{"tarnwick"}, {{"TK_LOG_STDERR", "1"}}, true},
        {{"tarnwick"}, {{"TK_LOG_STDERR", "0"}}, false},
    };
    for (const auto& c : cases) {
        // The lookup is passed in, so the cases never touch the real process environment.
        const bool mirrored = terminalMirrorsLog(c.arguments, [&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        EXPECT_EQ(mirrored, c.mirrored) << c.arguments.back();
    }
}

TEST(TerminalLog, ByDefaultOnlyErrorsShow) {
    EXPECT_EQ(terminalErrorLine(LogLevel::notice, "Tarnwick is running (pid 7)"), std::nullopt);
    // The level decides, not the wording: a debug line that reads like a failure stays hidden.
    EXPECT_EQ(terminalErrorLine(LogLevel::debug, "[ffmpeg] Cannot load libcuda.so.1"), std::nullopt);
    EXPECT_EQ(terminalErrorLine(LogLevel::error, "[display] the virtual display failed"),
              std::optional<std::string>("tarnwick: [display] the virtual display failed"));
    EXPECT_EQ(terminalErrorLine(LogLevel::fault, "x"), std::optional<std::string>("tarnwick: x"));
}

}  // namespace
}  // namespace tarnwick
