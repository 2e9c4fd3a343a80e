// The desktop's settings panels over a private session bus: a stand-in
// GNOME Settings hears "launch-panel" with the panel's fixed name, and with
// no settings app on the bus the request ends in a log line.

#include "ui/home/HomeSettingsLinks.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FakeBusService.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// org.gtk.Actions on /org/gnome/Settings, keeping what each Activate asked for.
class FakeSettingsApp {
public:
    explicit FakeSettingsApp(const std::string& address)
        : service_(address, "org.gnome.Settings", {{"/org/gnome/Settings", "org.gtk.Actions", table(), this}}) {}
    bool ready() const { return service_.ready(); }
    std::vector<std::string> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    bool waitFor(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (heard().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return heard().size() >= count;
    }

private:
    // Activate(s action, av parameter, a{sv} platform data)
    static int activate(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeSettingsApp*>(userdata);
        const char* action = nullptr;
        if (sd_bus_message_read(call, "s", &action) < 0) return -EINVAL;
        std::string panel = "?";
        if (sd_bus_message_enter_container(call, 'a', "v") > 0) {
            if (sd_bus_message_enter_container(call, 'v', "(sav)") > 0) {
                const char* name = nullptr;
                if (sd_bus_message_enter_container(call, 'r', "sav") > 0 && sd_bus_message_read(call, "s", &name) > 0)
                    panel = name;
            }
        }
        std::lock_guard lock(self->mutex_);
        self->heard_.push_back(std::string(action) + " " + panel);
        return sd_bus_reply_method_return(call, "");
    }
    static const sd_bus_vtable* table() {
        static const sd_bus_vtable t[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Activate", "sava{sv}", "", activate, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return t;
    }

    std::mutex mutex_;
    std::vector<std::string> heard_;
    testing::FakeBusService service_;
};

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
