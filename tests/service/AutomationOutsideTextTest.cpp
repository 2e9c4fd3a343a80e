// Values a URL or a launch argument brings reach the automation (and its log
// lines) with their control characters escaped.
#include <gtest/gtest.h>

#include "service/DisplaySenderAutomation.hpp"

using namespace tarnwick;

namespace {

TEST(AutomationOutsideText, DecodedControlCharactersAreEscaped) {
    auto url = DisplaySenderAutomation::parseURL(
        "tarnwick://conn%0Aect?session=1%0A%5Bautomation%5D%20forged&host=10.0.0.2%0D%1B%5B2J&mode=extended");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "conn\\nect");
    EXPECT_EQ(url->parameters.at("session"), "1\\n[automation] forged");
    EXPECT_EQ(url->parameters.at("host"), "10.0.0.2\\r\\x1b[2J");
    EXPECT_EQ(url->parameters.at("mode"), "extended") << "ordinary values stay as they are";

    const auto [action, parameters] =
        DisplaySenderAutomation::parseLaunchArguments({"app", "--connect", "--session", "2\nforged", "--host", "Studio"});
    EXPECT_EQ(action, "connect");
    EXPECT_EQ(parameters.at("session"), "2\\nforged");
    EXPECT_EQ(parameters.at("host"), "Studio");
}

}  // namespace
