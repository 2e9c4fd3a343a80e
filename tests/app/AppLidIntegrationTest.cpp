// The `tarnwick` program streaming in Extend with the lid display mode on, its
// lid from a stand-in logind on a private system bus: closing the lid turns
// the session to iMac only with the iMac's input in charge, opening it puts
// Extend back; the lid tool runs from the app's folder with its heartbeat and
// log, comes back after a kill, and quitting lets the hold go.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <vector>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/support/SystemBusMock.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// The lid tool run by `parent`: its process id and its arguments.
std::optional<std::pair<pid_t, std::vector<std::string>>> lidTool(pid_t parent) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "cmdline");
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        if (args.size() == 7 && std::filesystem::path(args[0]).filename() == "tarnwick-lidwatch" &&
            args[2] == std::to_string(parent))
            return std::make_pair(pid_t(std::stol(entry.path().filename().string())), args);
    }
    return std::nullopt;
}

TEST(AppLid, ClosingTheLidWhileStreamingTurnsTheSessionToIMacOnly) {
    if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    PrivateDBus systemBus;
    if (!systemBus.ok()) GTEST_SKIP() << "no private system bus (dbus-daemon)";
    SystemBusMock logind(systemBus.address(), "logind", "org.freedesktop.login1");
    if (!logind.ready()) GTEST_SKIP() << "the logind template did not start";
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));

    rig.start(R"(	"app.tarnwick.preferences.lidDisplayMode": {"bool": true})",
              {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 30s)) << rig.tail();

    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", true));
    EXPECT_TRUE(rig.app->waitForError("[lid] closed (clamshell sleep: unknown) — iMac only; input → iMac", 5s))
        << rig.tail();
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));
    EXPECT_TRUE(rig.app->waitForError("[lid] open — Extend", 5s)) << rig.tail();

    const auto home = rig.folder.path();
    const auto hold = home / ".local" / "share" / "tarnwick" / "lid-hold";
    std::optional<std::pair<pid_t, std::vector<std::string>>> tool;
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         !(tool = lidTool(rig.app->pid())) && std::chrono::steady_clock::now() < end;)
        rig.app->waitForExit(20ms);
    ASSERT_TRUE(tool) << "no lid tool under the app\n" << rig.tail();
    EXPECT_EQ(std::filesystem::path(tool->second[0]).parent_path(), appBinary().parent_path());
    EXPECT_EQ(std::vector<std::string>(tool->second.begin() + 1, tool->second.end()),
              (std::vector<std::string>{"--parent", std::to_string(rig.app->pid()), "--heartbeat", hold.string(),
                                        "--log", (home / ".local" / "state" / "tarnwick" / "lid-watch.log").string()}));
    EXPECT_TRUE(std::filesystem::exists(hold));
    ::kill(tool->first, SIGKILL);
    EXPECT_TRUE(rig.app->waitForError("started again (1 of 10)", 5s)) << rig.tail();

    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(5s));
    EXPECT_FALSE(std::filesystem::exists(hold)) << "quitting lets the hold go";
}

}  // namespace
