// Values a URL or a launch argument brings reach the automation as they came
// (a folder name, a receiver's name); the lines the automation logs about
// them are one line each, escaped by the logger.
#include <gtest/gtest.h>

#include "platform/CategoryLogs.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

TEST(AutomationOutsideText, ValuesArriveAsTheyCameAndTheirLogLinesStayOneLine) {
    auto url = DisplaySenderAutomation::parseURL(
        "tarnwick://conn%0Aect?session=1%0A%5Bautomation%5D%20forged&out=/tmp/a%09b&mode=extended");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "conn\nect");
    EXPECT_EQ(url->parameters.at("session"), "1\n[automation] forged");
    EXPECT_EQ(url->parameters.at("out"), "/tmp/a\tb");
    EXPECT_EQ(url->parameters.at("mode"), "extended");

    const auto [action, parameters] =
        DisplaySenderAutomation::parseLaunchArguments({"app", "--connect", "--session", "2\nforged", "--host", "Studio"});
    EXPECT_EQ(action, "connect");
    EXPECT_EQ(parameters.at("session"), "2\nforged");
    EXPECT_EQ(parameters.at("host"), "Studio");

    LogRecorder log;
    automationLog().info("[automation] unknown action '{}' (known: connect, disconnect, snapshot, cabletest, displaymode)",
                         url->host);
    automationLog().info("[automation] invalid session '{}' — disconnect refused", url->parameters.at("session"));
    ASSERT_EQ(log.lines().size(), 2u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(log.contains("[automation] unknown action 'conn\\nect'"));
    EXPECT_TRUE(log.contains("[automation] invalid session '1\\n[automation] forged' — disconnect refused"));
}

}  // namespace
