// `tarnwick-lidwatch` as a real process, with logind and UPower from
// python3-dbusmock on a private bus standing in for the system bus.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// Owns one child process. Whatever way a test ends, the destructor kills and reaps a child that is
// still running, so none outlives its test.
struct Tool {
    pid_t pid = -1;
    Tool(std::vector<std::string> args, const std::string& bus, const std::filesystem::path& errors) {
        args.insert(args.begin(), testing::inBuild("app/tarnwick-lidwatch").string());
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not change between here and the
        // spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string env = "DBUS_SYSTEM_BUS_ADDRESS=" + bus;
        // The child gets this one variable and inherits nothing else, so the test's own bus
        // settings cannot reach it.
        char* envp[] = {env.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 is the child's standard error. O_TRUNC means that with several runs on one
        // file only the last run's output remains.
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The value of pid is unspecified after a failed spawn. Setting it to -1 keeps the
        // destructor from signalling some other process.
        if (::posix_spawn(&pid, args.front().c_str(), &actions, nullptr, argv.data(), envp) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Tool() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit status; -1 when it did not end in time.
    int wait(double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The child is reaped and its number may be given to a new process, so the
                // destructor must not use it again.
                pid = -1;
                // A child ended by a signal also gives -1, the same as one that ran out of time.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

// Asks at least once, then every 20 ms until the condition holds or the time is up. The condition
// runs on the calling thread.
bool waitFor(const std::function<bool()>& done, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool logHas(const std::filesystem::path& log, const std::string& text) {
    // The whole file is read anew on each call, so waitFor can use this to follow a log that is
    // still growing.
    return testing::readFile(log).find(text) != std::string::npos;
}

class LidWatchTool : public ::testing::Test {
protected:
    // The app's beat: the heartbeat stays fresh however long the mocks and
    // the tool take to start on a busy machine.
    void SetUp() override {
        // utimensat in the thread below does not create files, so the heartbeat has to exist
        // first.
        std::ofstream(dir / "lid-hold").flush();
        beater = std::jthread([path = dir / "lid-hold"](std::stop_token stop) {
            while (!stop.stop_requested()) {
                ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
                // Five beats a second keep the age far below the 6000 ms at which a heartbeat
                // counts as stopped.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    // Assigning an empty jthread asks the old one to stop and joins it, so no beat runs after
    // this.
    void TearDown() override { beater = {}; }
    std::vector<std::string> watch(bool dryRun) const {
        // The test process plays the app by giving its own pid as the parent. The heartbeat path
        // is at index 3, which the linked heartbeat test replaces.
        std::vector<std::string> args{"--parent", std::to_string(::getpid()), "--heartbeat", (dir / "lid-hold").string(),
                                      "--log", log.string()};
        if (dryRun) args.push_back("--dry-run");
        return args;
    }
    testing::TempDir dir;
    std::filesystem::path log = dir / "lid-watch.log";
    std::filesystem::path errors = dir / "errors";
    std::jthread beater;
};

TEST_F(LidWatchTool, MisuseGivesTheUsageAndSixtyFour) {
    // The bus address leads nowhere, which does not matter here because the arguments are refused
    // first. 64 is EX_USAGE in sysexits.h.
    Tool tool({}, "unix:path=/nonexistent", errors);
    EXPECT_EQ(tool.wait(), 64);
    EXPECT_EQ(testing::readFile(errors),
              "usage: tarnwick-lidwatch --parent <pid> --heartbeat <file> [--log <file>] [--dry-run]\n"
              "       tarnwick-lidwatch --allow-sleep [--log <file>] [--dry-run]\n");
}

TEST_F(LidWatchTool, LinkedHeartbeatExitsWithReasonFour) {
    // The link leads to the real heartbeat, which stays fresh, so being a link is the only thing
    // wrong with it.
    std::filesystem::create_symlink(dir / "lid-hold", dir / "link");
    auto args = watch(true);
    args[3] = (dir / "link").string();
    Tool tool(args, "unix:path=/nonexistent", errors);
    // Giving up the hold because of a bad heartbeat is an orderly end with status 0, unlike the
    // status 1 of a root domain that did not open.
    EXPECT_EQ(tool.wait(), 0);
    EXPECT_TRUE(logHas(log, "clamshell sleep on, exiting: the heartbeat is not this user's regular file (dry run"));
}

// Without a system bus every start fails the same way: the app starts the
// tool again and again, and the log says it once. The log is its owner's
// alone, also when an earlier version left it readable by others.
TEST_F(LidWatchTool, ALastingFailureIsLoggedOnceInAnOwnerOnlyLog) {
    // The log ends in a well-formed line with other text, so the first failure has to be written
    // and only the two after it are repeats.
    std::ofstream(log) << "[lid] 2026-01-01 00:00:00.000 start: pid 2, the app 1, heartbeat every 2000 ms, stale after "
                          "6000 ms\n";
    std::filesystem::permissions(log, std::filesystem::perms(0644));
    for (int run = 0; run < 3; ++run) {
        // Each round is a new process, so what was logged before can only be known from the log
        // file itself.
        Tool tool(watch(false), "unix:path=/nonexistent/system_bus_socket", errors);
        EXPECT_EQ(tool.wait(), 1) << run;
    }
    const std::string text = testing::readFile(log);
    const std::string failure = "the root domain did not open; nothing was changed\n";
    ASSERT_NE(text.find(failure), std::string::npos) << text;
    // The search resumes one character after the first match and must find no second one.
    EXPECT_EQ(text.find(failure, text.find(failure) + 1), std::string::npos) << text;
    struct stat facts {};
    ASSERT_EQ(::stat(log.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

class LidWatchToolOnBus : public LidWatchTool {
protected:
    void SetUp() override {
        // The heartbeat starts before any skip below. A skip here keeps the test body from
        // running, while TearDown still stops the beat.
        LidWatchTool::SetUp();
        if (!testing::hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
        logind = std::make_unique<testing::SystemBusMock>(bus.address(), "logind", "org.freedesktop.login1");
        upower = std::make_unique<testing::SystemBusMock>(bus.address(), "upower", "org.freedesktop.UPower",
                                                          R"({"OnBattery": false})");
        if (!logind->ready() || !upower->ready()) GTEST_SKIP() << "the dbusmock templates did not start";
    }
    // Declared before the mocks so that it is destroyed after them: they are connected to this
    // bus.
    testing::PrivateDBus bus;
    std::unique_ptr<testing::SystemBusMock> logind, upower;
};

TEST_F(LidWatchToolOnBus, DryRunHoldsOnACAndStopsOnSIGTERM) {
    Tool tool(watch(true), bus.address(), errors);
    // The text stops after "0." because the exact age varies. With a beat every 200 ms it should
    // stay below one second.
    ASSERT_TRUE(waitFor([&] { return logHas(log, "clamshell sleep off: holding (AC power, heartbeat 0."); }));
    EXPECT_TRUE(logHas(log, " s old) (dry run: nothing sent)\n"));
    EXPECT_EQ(logind->inhibitorCount(), 0) << "a dry run sends nothing";
    ::kill(tool.pid, SIGTERM);
    EXPECT_EQ(tool.wait(), 0);
    EXPECT_TRUE(logHas(log, "clamshell sleep on, exiting: stopped by the app (dry run: nothing sent)\n"));
}

TEST_F(LidWatchToolOnBus, HoldsOneInhibitorAndLetsGoOnBattery) {
    Tool tool(watch(false), bus.address(), errors);
    ASSERT_TRUE(waitFor([&] { return logind->inhibitorCount() == 1; })) << testing::readFile(log);
    EXPECT_TRUE(logHas(log, "clamshell sleep off: holding (AC power"));
    // The tool is already holding when the power source changes, so this covers the move from hold
    // to release within one run.
    ASSERT_TRUE(upower->setBool("/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery", true));
    EXPECT_TRUE(waitFor([&] { return logHas(log, "clamshell sleep on: on battery (watching)\n"); }));
    // Waited for separately, because the log line may be visible before logind has seen the
    // inhibitor go.
    EXPECT_TRUE(waitFor([&] { return logind->inhibitorCount() == 0; }));
    ::kill(tool.pid, SIGTERM);
    EXPECT_EQ(tool.wait(), 0);
}

TEST_F(LidWatchToolOnBus, ReleaseRunLogsItsLine) {
    // No parent and no heartbeat are given. The tool does its one release and ends without a
    // signal.
    Tool tool({"--allow-sleep", "--log", log.string()}, bus.address(), errors);
    EXPECT_EQ(tool.wait(), 0);
    EXPECT_TRUE(logHas(log, "clamshell sleep on: the app asked (0x0)\n"));
}

}  // namespace
}  // namespace tarnwick
