// The `tarnwick` program streaming in Extend with the lid display mode on, its
// lid from a stand-in logind on a private system bus: closing the lid turns
// the session to iMac only with the iMac's input in charge, opening it puts
// Extend back; the lid tool runs from the app's folder with its heartbeat and
// log, comes back after a kill, and quitting lets the hold go. Without a
// system bus the lid tool cannot run: one line says so, at the first stream
// and not again at the next; and a display mode switch, which only starts the
// capture again, is no disconnect to the drive.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>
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

// How often `text` stands in `log`.
size_t occurrences(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

TEST(AppLid, WithoutASystemBusTheLidToolIsToldOnceAndAModeSwitchIsNoDisconnect) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start("\t\"app.tarnwick.preferences.lidDisplayMode\": {\"bool\": true},\n"
              "\t\"app.tarnwick.preferences.urlTrusted.127.0.0.1\": {\"bool\": true}",
              {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (rig.folder.path() / "no-system-bus").string()}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 30s)) << rig.tail();
    const std::string cannotRun = "[lid] the lid watch cannot run";
    EXPECT_TRUE(rig.app->waitForError(cannotRun, 8s)) << rig.tail();

    // Extend to Mirror and back while streaming: the capture starts again.
    const auto choose = [&](const std::string& mode) {
        AppProcess chooser(rig.folder.path(), {"tarnwick://displaymode?mode=" + mode},
                           {{"DISPLAY", rig.xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}});
        EXPECT_EQ(chooser.waitForExit(10s), 0) << chooser.standardError();
        ASSERT_TRUE(rig.app->waitForError("[automation] display mode: " + mode, 5s)) << rig.tail();
    };
    choose("mirror");
    ASSERT_TRUE(rig.app->waitForError("Streaming: Mirror desktop", 10s)) << rig.tail();
    choose("extend");
    ASSERT_TRUE(rig.app->waitForError("Streaming: Extended desktop", 10s)) << rig.tail();

    // The receiver goes and comes back: a stream of its own, the lid held again.
    const size_t starts = occurrences(rig.app->standardError(), "[lid] the watch started");
    rig.peer->stop();
    ASSERT_TRUE(rig.app->waitForError("[automation] the link was lost", 10s)) << rig.tail();
    peer::ReceiverPeerConfig config;
    config.port = 54321;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile(rig.display);
    rig.peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
    ASSERT_TRUE(rig.peer->start());
    for (auto until = std::chrono::steady_clock::now() + 20s;
         occurrences(rig.app->standardError(), "127.0.0.1: streaming") < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(5s);  // two and a half of the lid watch's ticks
    const std::string log = rig.app->standardError();
    EXPECT_EQ(occurrences(log, cannotRun), 1u) << log;
    EXPECT_EQ(occurrences(log, "started again"), 0u) << log;
    EXPECT_EQ(occurrences(log, "[lid] the watch started"), starts) << "nothing is started once it cannot run";
    EXPECT_EQ(occurrences(log, "disconnect:"), 0u) << "the drive holds nothing over the network: no disconnect\n"
                                                   << log;
}

}  // namespace
