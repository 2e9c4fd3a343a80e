// The lid tool as the app starts it: with only its own descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "builtin/linux/LidToolHooks.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// A stand-in tool: a script that becomes `command`.
std::filesystem::path tool(const testing::TempDir& dir, const std::string& command) {
    const auto file = dir / "tarnwick-lidwatch";
    // exec replaces the shell, so the command keeps the process id that was launched, and its exit
    // status or signal is the tool's own. The stream is a temporary and closes at the end of this
    // statement; Linux refuses to run a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\nexec " << command << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

// The child of this process that runs `name`, once it does.
std::optional<pid_t> childRunning(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        // Processes are the entries of /proc whose names are all digits; the rest, such as "self",
        // are skipped.
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        // The stat file begins like "4242 (sleep) S 4200", the fourth field being the parent. A
        // process that ends between the listing and this read fails the extraction and is passed
        // over.
        if (!(stat >> pid >> comm >> state >> parent) || parent != ::getpid()) continue;
        if (comm == "(" + name + ")") return std::stoi(id);
    }
    return std::nullopt;
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is looked at, so it runs at least once even with a
    // limit of 0.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

LidClamshellWatch::Hooks hooksFor(const testing::TempDir& dir, const std::filesystem::path& program) {
    LidToolPaths paths{program, dir / "lid-hold", dir / "logs" / "lid-watch.log"};
    return lidToolHooks(paths, [] { return true; }, nullptr, [](const std::string&) {});
}

TEST(LidToolHooks, TheToolStartsWithOnlyItsOwnDescriptors) {
    testing::TempDir dir;
    int leaked[2] = {-1, -1};
    ASSERT_EQ(::pipe(leaked), 0);  // no close-on-exec, as a descriptor the app forgot
    auto watch = hooksFor(dir, tool(dir, "sleep 30")).launch();
    ASSERT_TRUE(watch);
    std::optional<pid_t> pid;
    // launch() can return before the script has become sleep. Until then the child may still be
    // the shell, which can hold a descriptor on its script, so the count below would be of the
    // wrong program.
    ASSERT_TRUE(eventually([&] { return (pid = childRunning("sleep")).has_value(); }));
    std::set<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(*pid) + "/fd"))
        open.insert(std::stoi(entry.path().filename().string()));
    EXPECT_EQ(open.count(leaked[0]) + open.count(leaked[1]), 0u) << "the app's pipe reached the tool";
    const std::set<int> standard{0, 1, 2};
    // This is a subset test on two sorted sets: a tool with fewer than three descriptors passes
    // too, and any number above 2 fails.
    EXPECT_TRUE(std::includes(standard.begin(), standard.end(), open.begin(), open.end()))
        << "the tool holds descriptors beyond its standard three";
    watch->terminate();
    EXPECT_TRUE(eventually([&] { return !watch->isRunning(); }));
    ::close(leaked[0]);
    ::close(leaked[1]);
}

// The watch learns how a started tool ended: its own exit status, or none
// when a signal ended it.
TEST(LidToolHooks, AnEndedToolTellsItsExitStatusAndAKilledOneNone) {
    testing::TempDir dir;
    struct Case {
        std::string command;
        std::optional<int> status;
    };
    for (const auto& c : {Case{"sh -c 'exit 1'", 1}, Case{"true", 0}, Case{"sleep 30", std::nullopt}}) {
        SCOPED_TRACE(c.command);
        auto watch = hooksFor(dir, tool(dir, c.command)).launch();
        ASSERT_TRUE(watch);
        if (!c.status) {
            // Waiting for sleep makes sure that the signal hits the command itself and not the
            // shell before it.
            ASSERT_TRUE(eventually([&] { return childRunning("sleep").has_value(); }));
            EXPECT_EQ(watch->exitStatus(), std::nullopt) << "it still runs";
            watch->terminate();
        }
        // None means both "still running" and "ended by a signal", so the status says something
        // only after isRunning() is false.
        ASSERT_TRUE(eventually([&] { return !watch->isRunning(); }));
        EXPECT_EQ(watch->exitStatus(), c.status);
    }
}

}  // namespace
}  // namespace tarnwick
