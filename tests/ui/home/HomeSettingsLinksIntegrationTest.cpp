// The desktop's settings panels over a private session bus: a stand-in
// GNOME Settings hears "launch-panel" with the panel's fixed name, and with
// no settings app on the bus the request ends in a log line.

#include "ui/home/HomeSettingsLinks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
    EXPECT_EQ(settings.heard(),
              (std::vector<std::string>{"launch-panel network", "launch-panel privacy", "launch-panel display"}));
}

TEST(HomeSettingsLinksIntegrationTest, WithoutASettingsAppALogLineSaysSo) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    testing::LogRecorder log;
    HomeSettingsLinks links(bus.address());
    links.open(HomeSettingsPanel::network);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!log.contains("did not open the network panel") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(log.contains("did not open the network panel"));
}

}  // namespace
}  // namespace tarnwick
