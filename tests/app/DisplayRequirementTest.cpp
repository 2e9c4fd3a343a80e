/*
 * Checks which starts of the program are refused for want of an X display, and what the refusal
 * says. Each row of a table gives arguments and an environment to missingDisplayError, which gets
 * its two outside facts through callbacks: a variable's value and whether a display answers.
 * Nothing is read from the real environment, so the outcome does not depend on the machine running
 * the tests.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/DisplayRequirement.hpp"

namespace tarnwick {
namespace {

TEST(DisplayRequirement, OnlyAWindowedStartWithoutAnAnsweringXDisplayIsRefused) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        // Empty where the start must go ahead.
        std::optional<std::string> error;  // a part of the line
    } cases[] = {
        {"no DISPLAY", {"tarnwick"}, {}, "DISPLAY is not set"},
        {"an empty DISPLAY", {"tarnwick", "--connect", "--receiver", "127.0.0.1"}, {{"DISPLAY", ""}}, "DISPLAY is not set"},
        {"a URL and xcb named", {"tarnwick", "tarnwick://connect"}, {{"QT_QPA_PLATFORM", "xcb"}}, "DISPLAY is not set"},
        {"a display that does not answer", {"tarnwick"}, {{"DISPLAY", ":77"}}, ":77 does not answer"},
        {"a display that answers", {"tarnwick"}, {{"DISPLAY", ":0"}}, std::nullopt},
        {"Qt told to draw offscreen", {"tarnwick"}, {{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
        {"the permission line", {"tarnwick", "--permission-status"}, {}, std::nullopt},
        {"the HDR switch", {"tarnwick", "--hdr-set", "1", "on"}, {}, std::nullopt},
        {"the watchdog", {"tarnwick", "--imac-only-watchdog", "12"}, {}, std::nullopt},
        {"the display watcher", {"tarnwick", "--display-watchdog", "12"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto error = missingDisplayError(
            c.arguments,
            [&](const char* name) -> std::optional<std::string> {
                auto it = c.environment.find(name);
                // An unset variable gives nullopt and an empty one gives "", so the first two rows
                // reach the check as different cases.
                return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            [](const std::string& display) { return display == ":0"; });
        // Stops on a mismatch, so past the next line both optionals hold a value and can be
        // dereferenced.
        ASSERT_EQ(error.has_value(), c.error.has_value()) << c.what << ": " << error.value_or("");
        if (!error) continue;
        EXPECT_NE(error->find(*c.error), std::string::npos) << c.what << ": " << *error;
        // A result of 0 means the line begins with the prefix.
        EXPECT_EQ(error->rfind("tarnwick: ", 0), 0u) << *error;
        EXPECT_NE(error->find("scripts/run"), std::string::npos) << *error;
        EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
    }
}

}  // namespace
}  // namespace tarnwick
