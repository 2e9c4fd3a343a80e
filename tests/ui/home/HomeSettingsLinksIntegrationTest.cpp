// The desktop's settings panels over a private session bus: a stand-in
// GNOME Settings hears "launch-panel" with the panel's fixed name, and with
// no settings app on the bus the request ends in a log line. The display
// settings: each desktop's own program, started from PATH (stand-ins here),
// and where none opens the caller hears so.

#include "ui/home/HomeSettingsLinks.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.hpp"

#include "tests/support/FakeSettingsApp.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

using testing::FakeSettingsApp;

TEST(HomeSettingsLinksIntegrationTest, EachPanelIsLaunchedByItsFixedName) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    FakeSettingsApp settings(bus.address());
    ASSERT_TRUE(settings.ready());
    HomeSettingsLinks links(bus.address());
    links.open(HomeSettingsPanel::network);
    ASSERT_TRUE(settings.waitFor(1));
    links.open(HomeSettingsPanel::privacy);
    links.open(HomeSettingsPanel::displays);
    ASSERT_TRUE(settings.waitFor(3));
    // Comparing the whole list catches a doubled or reordered launch too. The enum's `displays`
    // goes out under the panel name "display", without the s.
    EXPECT_EQ(settings.heard(),
              (std::vector<std::string>{"launch-panel network", "launch-panel privacy", "launch-panel display"}));
}

TEST(HomeSettingsLinksIntegrationTest, WithoutASettingsAppALogLineSaysSo) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    // The recorder stands before the request is made, so the line cannot be missed.
    testing::LogRecorder log;
    HomeSettingsLinks links(bus.address());
    links.open(HomeSettingsPanel::network);
    // The failure is logged some time after open() returns, so the test polls for up to 5 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!log.contains("did not open the network panel") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(log.contains("did not open the network panel"));
}

TEST(HomeSettingsLinksIntegrationTest, EachDesktopHasItsOwnDisplaySettings) {
    using Tools = std::vector<std::vector<std::string>>;
    // Each tool is a program followed by its arguments, in order of preference. The desktop value
    // is a colon-separated list: "ubuntu:GNOME" gives the GNOME tool once, as the first part is
    // unknown, while "Budgie:GNOME" gives Budgie's tool and then GNOME's. An unknown or empty
    // value gives no tools, and neither does a string such as "xfce; rm -rf /", which matches no
    // desktop name.
    const std::vector<std::pair<std::string, Tools>> cases = {
        {"GNOME", {{"gnome-control-center", "display"}}},
        {"ubuntu:GNOME", {{"gnome-control-center", "display"}}},
        {"Budgie:GNOME", {{"budgie-control-center", "display"}, {"gnome-control-center", "display"}}},
        {"KDE",
         {{"kcmshell6", "kcm_kscreen"}, {"kcmshell5", "kcm_kscreen"}, {"systemsettings", "kcm_kscreen"},
          {"systemsettings5", "kcm_kscreen"}}},
        {"XFCE", {{"xfce4-display-settings"}}},
        {"X-Cinnamon", {{"cinnamon-settings", "display"}}},
        {"MATE", {{"mate-display-properties"}}},
        {"LXQt", {{"lxqt-config-monitor"}}},
        {"LXDE", {{"lxrandr"}}},
        {"Openbox", {}},
        {"", {}},
        {"xfce; rm -rf /", {}},
    };
    for (const auto& [desktop, tools] : cases)
        EXPECT_EQ(HomeSettingsLinks::displaySettingsTools(desktop), tools) << desktop;
    // These belong to no particular desktop and serve where the desktop's own list yields nothing,
    // arandr before lxrandr.
    EXPECT_EQ(HomeSettingsLinks::standaloneDisplayTools(), (Tools{{"arandr"}, {"lxrandr"}}));
}

// PATH and XDG_CURRENT_DESKTOP as a test gives them, put back afterwards.
struct DesktopEnvironment {
    // Member initialisers run before the constructor's body, so the old values are read before
    // they are overwritten.
    std::optional<std::string> path = Environment::get("PATH"), desktop = Environment::get("XDG_CURRENT_DESKTOP");
    DesktopEnvironment(const std::string& newPath, const std::string& newDesktop) {
        Environment::set("PATH", newPath);
        Environment::set("XDG_CURRENT_DESKTOP", newDesktop);
    }
    ~DesktopEnvironment() {
        if (path) Environment::set("PATH", *path);
        // A variable that was unset is unset again, since an empty value is not the same as none.
        if (desktop) Environment::set("XDG_CURRENT_DESKTOP", *desktop);
        else Environment::unset("XDG_CURRENT_DESKTOP");
    }
};

void standIn(const std::filesystem::path& file, const std::string& body) {
    // The temporary stream closes at the end of this statement. The script is thus complete before
    // it runs; Linux refuses to execute a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Turns the callback into a plain answer; none within 10 seconds counts as not opened. The promise
// is shared because std::function needs a copyable callable, and because a late answer must still
// find it alive. It takes one answer only: a second set_value would throw.
bool openDisplays(HomeSettingsLinks& links) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto opened = answer->get_future();
    links.openDisplays([answer](bool open) { answer->set_value(open); });
    return opened.wait_for(10s) == std::future_status::ready && opened.get();
}

// On Xfce its display settings open with their arguments as given; one that
// gives up at once does not count, and where nothing opens the caller hears so.
TEST(HomeSettingsLinksIntegrationTest, TheDesktopsDisplaySettingsOpenOrTheCallerHearsThatNoneDid) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    testing::TempDir bin;
    const auto record = bin.path() / "ran";
    // Writes the shell's process id and its arguments, then stays open as a settings window would.
    // Because of exec the sleep keeps the recorded id, so the signal sent later reaches it.
    standIn(bin.path() / "xfce4-display-settings", "echo \"$$ $*\" > '" + record.string() + "'\nexec /bin/sleep 30\n");
    // Ends at once with a failure, which must not count as opened.
    standIn(bin.path() / "arandr", "exit 3\n");
    DesktopEnvironment environment(bin.path().string(), "XFCE");
    HomeSettingsLinks links(bus.address());
    EXPECT_TRUE(openDisplays(links));
    std::string pid;
    // Takes the first word only, the process id.
    std::ifstream(record) >> pid;
    EXPECT_FALSE(pid.empty()) << "xfce4-display-settings did not run";
    if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);

    // Another desktop: nothing of its own, no GNOME Settings on the bus, arandr gives up.
    Environment::set("XDG_CURRENT_DESKTOP", "Openbox");
    // Made after the Xfce request, so the lines checked below belong to the second one.
    testing::LogRecorder log;
    EXPECT_FALSE(openDisplays(links));
    EXPECT_TRUE(log.contains("arandr did not open the display settings"));
    EXPECT_TRUE(log.contains("no display settings app on this desktop"));
}

// A desktop can have display settings and still no network settings of its own, as XFCE here. KDE
// uses the same four programs as for the displays, with another module name.
TEST(HomeSettingsLinksIntegrationTest, EachDesktopHasItsOwnNetworkSettings) {
    using Tools = std::vector<std::vector<std::string>>;
    const std::vector<std::pair<std::string, Tools>> cases = {
        {"GNOME", {{"gnome-control-center", "network"}}},
        {"Budgie:GNOME", {{"budgie-control-center", "network"}, {"gnome-control-center", "network"}}},
        {"KDE",
         {{"kcmshell6", "kcm_networkmanagement"}, {"kcmshell5", "kcm_networkmanagement"},
          {"systemsettings", "kcm_networkmanagement"}, {"systemsettings5", "kcm_networkmanagement"}}},
        {"X-Cinnamon", {{"cinnamon-settings", "network"}}},
        {"XFCE", {}},
        {"Openbox", {}},
        {"", {}},
    };
    for (const auto& [desktop, tools] : cases)
        EXPECT_EQ(HomeSettingsLinks::networkSettingsTools(desktop), tools) << desktop;
    EXPECT_EQ(HomeSettingsLinks::standaloneNetworkTools(), (Tools{{"nm-connection-editor"}}));
}

// Waits as openDisplays does: silence for 10 seconds reads as not opened.
bool openNetwork(HomeSettingsLinks& links) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto opened = answer->get_future();
    links.openNetwork([answer](bool open) { answer->set_value(open); });
    return opened.wait_for(10s) == std::future_status::ready && opened.get();
}

// Openbox has no network settings of its own and GNOME Settings is not on the
// bus: NetworkManager's editor opens where it is installed, and where it is
// not the caller hears that none did, with a log line naming nmcli.
TEST(HomeSettingsLinksIntegrationTest, TheNetworkSettingsOpenInTheConnectionEditorOrTheCallerHearsThatNoneDid) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    testing::TempDir bin;
    // The directory is still empty, so the first request finds no editor on PATH.
    DesktopEnvironment environment(bin.path().string(), "Openbox");
    HomeSettingsLinks links(bus.address());
    testing::LogRecorder log;
    EXPECT_FALSE(openNetwork(links));
    EXPECT_TRUE(log.contains("did not open the network panel")) << "GNOME Settings is asked on the bus";
    EXPECT_TRUE(log.contains("no network settings app on this desktop (\"Openbox\"): nmcli"));

    const auto record = bin.path() / "ran";
    // The editor appears after `links` was built and after a failed request, so this also shows
    // that PATH is searched anew for each request.
    standIn(bin.path() / "nm-connection-editor", "echo \"$$ $*\" > '" + record.string() + "'\nexec /bin/sleep 30\n");
    EXPECT_TRUE(openNetwork(links));
    std::string pid, arguments;
    std::ifstream in(record);
    in >> pid;
    // The rest of the line after the id. Run without arguments, the script writes "1234 " and
    // leaves a single space here, so the search for anything but spaces gives npos.
    std::getline(in, arguments);
    EXPECT_FALSE(pid.empty()) << "nm-connection-editor did not run";
    EXPECT_EQ(arguments.find_first_not_of(' '), std::string::npos) << "nm-connection-editor ran with" << arguments;
    EXPECT_TRUE(log.contains("the network settings open in nm-connection-editor"));
    if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
}

}  // namespace
}  // namespace tarnwick
