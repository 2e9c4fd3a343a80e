// `tarnwick --imac-only-watchdog <pid>` as a real process under a throw-away
// parent, on a private X server whose one output stands in for the built-in
// panel, with a backlight under a temporary folder: killing the parent
// brings the backlight back and removes the recovery marker.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "builtin/IMacOnlyMarkerFile.hpp"
#include "builtin/x11/RandRBuiltinPanel.hpp"
#include "tests/builtin/WaitFor.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

// A shell that starts the watchdog for itself, then becomes a long sleep with the same pid.
pid_t startParentWithWatchdog(const std::string& display, const testing::TempDir& dir) {
    const std::string app = testing::inBuild("app/tarnwick").string();  // the child only sets variables and execs
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::unsetenv("XCTestConfigurationFilePath");
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("TK_BUILTIN_PANEL_OUTPUT", "screen", 1);
    ::setenv("TK_BACKLIGHT_ROOT", (dir / "backlight").c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    ::execl("/bin/sh", "sh", "-c", "\"$0\" --imac-only-watchdog $$ & exec sleep 30", app.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
}

using testing::waitFor;

TEST(IMacOnlyWatchdogProcess, ParentKilledRestoresTheBacklightAndRemovesTheMarker) {
    testing::XvfbServer x(1280, 800);
    if (!x.started()) GTEST_SKIP() << x.failure();
    auto panel = RandRBuiltinPanel::connect(x.display(), [](const PanelOutputFacts& f) { return f.name == "screen"; });
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->panelOutput(), std::optional<std::string>("screen"));
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "backlight" / "panel0");
    std::ofstream(dir / "backlight" / "panel0" / "max_brightness") << "100\n";
    std::ofstream(dir / "backlight" / "panel0" / "brightness") << "0\n";
    IMacOnlyMarkerFile marker(dir / "data" / "tarnwick" / "imac-only.json");
    marker.write({0.5, panel->displayID("screen"), std::nullopt});

    const pid_t parent = startParentWithWatchdog(x.display(), dir);
    ASSERT_GT(parent, 0);
    // While the parent lives the watchdog only watches.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(marker.exists());
    EXPECT_EQ(testing::readFile(dir / "backlight" / "panel0" / "brightness"), "0\n");

    const auto killed = std::chrono::steady_clock::now();
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    EXPECT_TRUE(waitFor([&] { return !marker.exists(); }, 10.0)) << "the marker is still there";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    // The watchdog looks at its parent every 250 ms; a loaded machine adds its own delay to the
    // restore (an X connection, the backlight written, all under the sanitizers), so the bound
    // leaves room for that: 4 s was seen passed by 20 ms at a load of 14.
    EXPECT_LT(took, 8.0);
    EXPECT_EQ(testing::readFile(dir / "backlight" / "panel0" / "brightness"), "50\n");
}

}  // namespace
}  // namespace tarnwick
