// The display watcher's loop with its parts replaced: it sleeps while the app
// lives, puts back only after the app ended, for that app's pid, and says
// each thing it put back in one log line; other command lines are not its.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/x11/X11DisplayWatchdog.hpp"

namespace tarnwick {
namespace {

TEST(X11DisplayWatchdog, WaitsForTheAppToEndThenPutsBackWhatItLeft) {
    int alive = 3, sleeps = 0;
    std::vector<int32_t> putBackFor;
    std::vector<std::string> lines;
    DisplayWatchdogParts parts;
    parts.parentAlive = [&](int32_t pid) {
        EXPECT_EQ(pid, 812);
        EXPECT_TRUE(putBackFor.empty()) << "put back while the app lived";
        return alive-- > 0;
    };
    parts.sleep = [&](uint32_t microseconds) {
        EXPECT_LE(microseconds, 250000u) << "the screen would wait too long after the app's end";
        ++sleeps;
    };
    parts.putBack = [&](int32_t parent) {
        putBackFor.push_back(parent);
        return std::vector<std::string>{"the monitor \"iMac · 1080p\" (1280x800+1920+0) is gone",
                                        "the X screen is back to 1920 x 1080"};
    };
    parts.log = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(displayWatchdogRun({"tarnwick", "--display-watchdog", "812"}, parts), 0);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(putBackFor, std::vector<int32_t>{812});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Tarnwick: put back after Tarnwick (pid 812) ended: the monitor \"iMac · 1080p\" "
                         "(1280x800+1920+0) is gone",
                         "Tarnwick: put back after Tarnwick (pid 812) ended: the X screen is back to 1920 x 1080"}));
}

TEST(X11DisplayWatchdog, OtherCommandLinesAreNotTheWatcher) {
    DisplayWatchdogParts parts;
    bool called = false;
    parts.parentAlive = [&](int32_t) { return called = true, false; };
    parts.putBack = [&](int32_t) { return called = true, std::vector<std::string>{}; };
    using Args = std::vector<std::string>;
    for (const auto& args : {Args{"tarnwick"}, Args{"tarnwick", "--display-watchdog"},
                             Args{"tarnwick", "--display-watchdog", "abc"}, Args{"tarnwick", "--imac-only-watchdog", "9"},
                             Args{"--display-watchdog", "812"}})
        EXPECT_EQ(displayWatchdogRun(args, parts), std::nullopt) << args.back();
    EXPECT_FALSE(called);
    EXPECT_EQ(displayWatchdogParent({"tarnwick", "--verbose", "--display-watchdog", "+77"}), 77);
}

}  // namespace
}  // namespace tarnwick
