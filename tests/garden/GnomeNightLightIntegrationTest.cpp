// GNOME's night light read over D-Bus: a private bus (dbus-daemon started by
// the test) carries a small stand-in for the colour daemon's properties.

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>

#include "garden/NightShift.hpp"
#include "tests/support/FakeBusService.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

struct ColourDaemonState {
    std::atomic<bool> active{false};
    std::atomic<bool> disabledUntilTomorrow{false};
    std::atomic<double> sunrise{6.25};
    std::atomic<double> sunset{19.75};
};

class FakeColourDaemon {
public:
    // The address of state is handed over as the callbacks' userdata, so state must outlive the
    // daemon; the test declares it first and it is destroyed last.
    FakeColourDaemon(const std::string& address, ColourDaemonState& state)
        : service_(address, "org.gnome.SettingsDaemon.Color",
                   {{"/org/gnome/SettingsDaemon/Color", "org.gnome.SettingsDaemon.Color", table(), &state}}) {}
    bool ready() const { return service_.ready(); }

private:
    static ColourDaemonState& of(void* userdata) { return *static_cast<ColourDaemonState*>(userdata); }
    static int boolean(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        auto& s = of(userdata);
        // Every name other than NightLightActive gets the disabled flag, so a further boolean
        // property in the table needs its own branch here.
        const bool value = std::string(property) == "NightLightActive" ? s.active.load() : s.disabledUntilTomorrow.load();
        // D-Bus type "b" is read from the variable arguments as an int, hence the cast from bool.
        return sd_bus_message_append(reply, "b", static_cast<int>(value));
    }
    static int hours(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
        auto& s = of(userdata);
        return sd_bus_message_append(reply, "d", std::string(property) == "Sunrise" ? s.sunrise.load() : s.sunset.load());
    }
    static const sd_bus_vtable* table() {
        // Static because sd-bus keeps using the table after registration. The zero offsets pass
        // userdata to the callbacks unchanged.
        static const sd_bus_vtable t[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("NightLightActive", "b", boolean, 0, 0),
            SD_BUS_PROPERTY("DisabledUntilTomorrow", "b", boolean, 0, 0),
            SD_BUS_PROPERTY("Sunrise", "d", hours, 0, 0),
            SD_BUS_PROPERTY("Sunset", "d", hours, 0, 0),
            SD_BUS_VTABLE_END,
        };
        return t;
    }

    testing::FakeBusService service_;
};

TEST(GnomeNightLightIntegrationTest, ReadsTheColourDaemonsNightLight) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    const NightShiftReader read = gnomeNightLight(bus.address());
    EXPECT_EQ(read(), NightShiftStatus::unavailable) << "no colour daemon on the bus";

    ColourDaemonState state;
    FakeColourDaemon daemon(bus.address(), state);
    ASSERT_TRUE(daemon.ready());
    EXPECT_EQ(read(), NightShiftStatus::day);
    state.active = true;
    EXPECT_EQ(read(), NightShiftStatus::night);
    // The light is still active here, so being disabled until tomorrow must outrank it.
    state.disabledUntilTomorrow = true;
    EXPECT_EQ(read(), NightShiftStatus::unavailable);
    // Both flags go back to their defaults, leaving the zero sunrise as the sole reason for the
    // last result.
    state.disabledUntilTomorrow = false;
    state.active = false;
    state.sunrise = 0;
    EXPECT_EQ(read(), NightShiftStatus::unavailable) << "no sun schedule";
}

}  // namespace
}  // namespace tarnwick
