// The display watcher's loop with its parts replaced: it sleeps while the app
// lives, puts back only after the app ended, for that app's pid, and says
// each thing it put back in one log line; other command lines are not its.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "display/x11/X11DisplayWatchdog.hpp"

namespace tarnwick {
namespace {

// Wake-ups of a process so far: each time it went to sleep of its own accord.
long voluntarySwitches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// The real watcher of an app: it sleeps on the app's end without waking, and
// puts back at once when the app is killed.
TEST(X11DisplayWatchdog, TheWatcherSleepsUntilTheAppEndsAndActsAtOnce) {
    int ready[2], putBack[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(putBack), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        // The app: it starts its watcher, says which pid it has, and sleeps until killed.
        const pid_t self = ::getpid();
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            DisplayWatchdogParts parts;
            parts.putBack = [&](int32_t parent) {
                const char said = parent == self ? 'y' : 'n';
                (void)!::write(putBack[1], &said, 1);
                return std::vector<std::string>{};
            };
            parts.log = [](const std::string&) {};
            displayWatchdogRun({"tarnwick", "--display-watchdog", std::to_string(self)}, parts);
            ::_exit(0);
        }
        (void)!::write(ready[1], &watcher, sizeof watcher);
        for (;;) ::pause();
    }
    pid_t watcher = 0;
    ASSERT_EQ(::read(ready[0], &watcher, sizeof watcher), static_cast<ssize_t>(sizeof watcher));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the watcher is asleep by now
    const long before = voluntarySwitches(watcher);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = voluntarySwitches(watcher);
    ASSERT_GE(before, 0);
    EXPECT_LE(after - before, 1) << "the watcher woke while the app lived";
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(app, SIGKILL), 0);
    ::waitpid(app, nullptr, 0);
    pollfd answer{putBack[0], POLLIN, 0};
    ASSERT_EQ(::poll(&answer, 1, 2000), 1) << "nothing was put back after the app was killed";
    char said = 0;
    ASSERT_EQ(::read(putBack[0], &said, 1), 1);
    EXPECT_EQ(said, 'y') << "put back for another pid";
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(1000));
    for (int fd : {ready[0], ready[1], putBack[0], putBack[1]}) ::close(fd);
}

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
