// The desktop's appearance over D-Bus: a private bus (dbus-daemon started by the
// test) carries a stand-in settings portal answering "color-scheme" and
// "enable-animations", in the newer (ReadOne) and the older (Read) form.

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <variant>

#include "kit/AppearanceSettings.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/FakeBusService.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/ThreadWakeUps.hpp"

namespace tarnwick {
namespace {

using SettingValue = std::variant<uint32_t, bool>;

// Keeps the settings under "namespace/key" and answers reads from that map. The variant's
// alternative decides the type on the wire: uint32_t goes out as "u", bool as "b".
class FakePortal {
public:
    // Passes itself as the userdata that the static handlers cast back, so the object must stay at
    // one address while the service runs. hasReadOne only picks the method table; the stored
    // settings are the same for both.
    FakePortal(const std::string& address, std::map<std::string, SettingValue> settings, bool hasReadOne)
        : settings_(std::move(settings)),
          service_(address, "org.freedesktop.portal.Desktop",
                   {{"/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                     hasReadOne ? fullTable() : oldTable(), this}}) {}
    bool ready() const { return service_.ready(); }

private:
    // Shared by both read methods. With wrapped the value gets a second variant layer: a
    // color-scheme of 1 goes out as v(u 1) from ReadOne and as v(v(u 1)) from Read.
    static int answer(sd_bus_message* call, void* userdata, sd_bus_error* error, bool wrapped) {
        auto* self = static_cast<FakePortal*>(userdata);
        const char* ns = nullptr;
        const char* key = nullptr;
        // The two strings belong to the message and are not freed here.
        if (sd_bus_message_read(call, "ss", &ns, &key) < 0) return -EINVAL;
        auto it = self->settings_.find(std::string(ns) + "/" + key);
        // Setting the error also yields a negative result, which sd-bus turns into an error reply.
        // A portal made with an empty map answers every read this way.
        if (it == self->settings_.end()) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
        // Starts as null so that the unref at the end is harmless if no reply could be made.
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0 && wrapped) r = sd_bus_message_open_container(reply, 'v', "v");
        if (r >= 0) {
            // sd-bus takes a Boolean as an int, hence the 1 or 0 in the other branch.
            if (auto* u = std::get_if<uint32_t>(&it->second)) r = sd_bus_message_append(reply, "v", "u", *u);
            else r = sd_bus_message_append(reply, "v", "b", std::get<bool>(it->second) ? 1 : 0);
        }
        // An open container would keep the message from being sealed and sent.
        if (r >= 0 && wrapped) r = sd_bus_message_close_container(reply);
        // With a null bus the reply goes out on the connection the message was made for.
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        // The reply is already sent, so a positive number reports the call as handled; a negative
        // one becomes an error reply.
        return r < 0 ? r : 1;
    }
    // The test's own way to change a setting: the portal stores it and says so
    // with its SettingChanged signal (color-scheme as a number, enable-animations as a Boolean).
    static int change(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakePortal*>(userdata);
        const char* ns = nullptr;
        const char* key = nullptr;
        uint32_t value = 0;
        // The new value travels as a number for either setting; for enable-animations anything but
        // 0 means true.
        if (sd_bus_message_read(call, "ssu", &ns, &key, &value) < 0) return -EINVAL;
        sd_bus* bus = sd_bus_message_get_bus(call);
        if (std::string(key) == "enable-animations") {
            // The comparison makes the variant hold a bool; assigning the number itself would
            // switch it to uint32_t and later reads would send "u". A key that was not in the map
            // is added.
            self->settings_[std::string(ns) + "/" + key] = value != 0;
            sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                               "SettingChanged", "ssv", ns, key, "b", value != 0 ? 1 : 0);
        } else {
            self->settings_[std::string(ns) + "/" + key] = value;
            sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                               "SettingChanged", "ssv", ns, key, "u", value);
        }
        // Sent after the signal on the same connection. A caller that has this reply knows the
        // signal is out, but not that a watcher has handled it yet.
        return sd_bus_reply_method_return(call, "");
    }
    static int readOne(sd_bus_message* m, void* u, sd_bus_error* e) { return answer(m, u, e, false); }
    static int read(sd_bus_message* m, void* u, sd_bus_error* e) { return answer(m, u, e, true); }
    static const sd_bus_vtable* fullTable() {
        // Static because sd-bus keeps using the table after registration rather than copying it.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ReadOne", "ss", "v", readOne, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("ChangeForTest", "ssu", "", change, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }
    // Without ReadOne a call to it fails as an unknown method, so a reader gets its values only by
    // turning to Read.
    static const sd_bus_vtable* oldTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    // Declared before service_, so the map exists before the first call can arrive and is
    // destroyed only after the service has gone.
    std::map<std::string, SettingValue> settings_;
    testing::FakeBusService service_;
};

class AppearanceSettingsIntegrationTest : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so the tests can rely on a working bus.
    void SetUp() override {
        if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!bus_.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    }
    // Made anew for each test, and outlives the portals and settings that are local to the test
    // body.
    testing::PrivateDBus bus_;
};

TEST_F(AppearanceSettingsIntegrationTest, ReadsColorSchemeAndAnimationsInBothPortalForms) {
    struct Case {
        bool hasReadOne;
        uint32_t scheme;
        std::optional<ColorSchemePreference> expected;
    };
    // 1 is dark, 2 is light and 0 is a stated lack of preference; 7 is outside the known values
    // and must read as no answer, not as noPreference.
    for (Case c : {Case{true, 1, ColorSchemePreference::dark}, Case{false, 2, ColorSchemePreference::light},
                   Case{true, 0, ColorSchemePreference::noPreference}, Case{true, 7, std::nullopt}}) {
        // Lives for one round only, so the well-known name is free again for the next case.
        FakePortal portal(bus_.address(),
                          {{"org.freedesktop.appearance/color-scheme", c.scheme},
                           {"org.gnome.desktop.interface/enable-animations", false}},
                          c.hasReadOne);
        ASSERT_TRUE(portal.ready());
        AppearanceSettings settings = portalAppearanceSettings(bus_.address());
        ASSERT_TRUE(settings.waitForFirstReading(5.0));
        EXPECT_EQ(settings.colorScheme(), c.expected) << c.scheme;
        EXPECT_EQ(settings.animationsEnabled(), false);
        auto defaults = UserDefaults::ephemeral();
        // Animations switched off in the portal mean reduced motion, with nothing set in the fresh
        // defaults.
        EXPECT_TRUE(reduceMotionSource(settings, defaults)());
    }
}

TEST_F(AppearanceSettingsIntegrationTest, WithoutThePortalTheWindowFallsBackToPaletteAndPreference) {
    {
        // A portal that knows neither setting (a desktop other than GNOME, no appearance yet).
        FakePortal portal(bus_.address(), {}, true);
        ASSERT_TRUE(portal.ready());
        AppearanceSettings settings = portalAppearanceSettings(bus_.address());
        ASSERT_TRUE(settings.waitForFirstReading(5.0));
        EXPECT_EQ(settings.colorScheme(), std::nullopt);
        EXPECT_EQ(settings.animationsEnabled(), std::nullopt);
    }
    // The first portal went with its scope.
    AppearanceSettings none = portalAppearanceSettings(bus_.address());  // nobody owns the portal's name
    // The first reading counts as done even when it finds nothing.
    ASSERT_TRUE(none.waitForFirstReading(5.0));
    EXPECT_EQ(appearanceSource(none)(), std::nullopt);
    auto defaults = UserDefaults::ephemeral();
    EXPECT_FALSE(reduceMotionSource(none, defaults)());
    // With no word from the portal the person's own preference decides, and the source reads it
    // through the same defaults.
    defaults->set(reduceMotionPreferenceKey, true);
    EXPECT_TRUE(reduceMotionSource(none, defaults)());
    // A bus that cannot be reached gives an empty answer too, without a wait for a reading.
    EXPECT_EQ(appearanceSource(portalAppearanceSettings("unix:path=/nonexistent/bus"))(), std::nullopt);
}

// The answers never wait for the bus, and follow the portal's SettingChanged
// signal from its own name (a look-alike signal from another name is ignored).
TEST_F(AppearanceSettingsIntegrationTest, FollowsTheSettingChangedSignal) {
    FakePortal portal(bus_.address(), {{"org.freedesktop.appearance/color-scheme", uint32_t{2}}}, true);
    ASSERT_TRUE(portal.ready());
    AppearanceSettings settings = portalAppearanceSettings(bus_.address());
    ASSERT_TRUE(settings.waitForFirstReading(5.0));
    EXPECT_EQ(settings.colorScheme(), ColorSchemePreference::light);

    sd_bus* client = nullptr;
    ASSERT_GE(sd_bus_new(&client), 0);
    ASSERT_GE(sd_bus_set_address(client, bus_.address().c_str()), 0);
    // Makes the start say Hello to the daemon, which gives the connection its own unique name;
    // signals sent from it therefore carry another sender than the portal's.
    ASSERT_GE(sd_bus_set_bus_client(client, 1), 0);
    ASSERT_GE(sd_bus_start(client), 0);
    // Looks again at least every 20 ms for up to five seconds, then once more after the deadline,
    // so a late change still counts.
    const auto waitUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            sd_bus_wait(client, 20'000);  // the watcher's thread takes the signal meanwhile
        return done();
    };
    const auto change = [&](const char* ns, const char* key, uint32_t value) {
        return sd_bus_call_method(client, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "ChangeForTest", nullptr, nullptr, "ssu", ns, key,
                                  value);
    };
    ASSERT_GE(change("org.freedesktop.appearance", "color-scheme", 1), 0);
    EXPECT_TRUE(waitUntil([&] { return settings.colorScheme() == ColorSchemePreference::dark; }));

    // A look-alike from another sender, then the portal's own change of
    // another setting: once that is seen, the look-alike was passed over.
    ASSERT_GE(sd_bus_emit_signal(client, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                 "SettingChanged", "ssv", "org.freedesktop.appearance", "color-scheme", "u", uint32_t{2}),
              0);
    // Sent after the look-alike on the same connection, so the bus handles the look-alike first.
    ASSERT_GE(change("org.gnome.desktop.interface", "enable-animations", 0), 0);
    // This setting was not in the portal's map at the start, so false can only come from the
    // signal.
    EXPECT_TRUE(waitUntil([&] { return settings.animationsEnabled() == false; }));
    // Had the look-alike's 2 been taken, this would read light.
    EXPECT_EQ(settings.colorScheme(), ColorSchemePreference::dark);
    sd_bus_flush_close_unref(client);
}

// The watch's bus thread sleeps until the portal says something or the
// settings go: no look every few hundred milliseconds for a stop.
TEST_F(AppearanceSettingsIntegrationTest, TheWatchSleepsWhileThePortalIsSilent) {
    FakePortal portal(bus_.address(), {{"org.freedesktop.appearance/color-scheme", uint32_t{1}}}, true);
    ASSERT_TRUE(portal.ready());
    // Taken once the portal is up and before the watch exists, so that the portal's own threads do
    // not count as new.
    const auto before = testing::threadWakeUps();
    AppearanceSettings settings = portalAppearanceSettings(bus_.address());
    ASSERT_TRUE(settings.waitForFirstReading(5.0));
    // Lets the wake-ups of connecting and of the first reading pass before the count begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto from = testing::threadWakeUps();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A thread looking every 300 ms would wake about six times in the two seconds and fail; the
    // limit of four leaves room for a few stray wake-ups.
    EXPECT_LE(testing::wakeUpsOfNewThreads(before, from, testing::threadWakeUps()), 4u)
        << "wake-ups of the watch's thread in two silent seconds";
}

}  // namespace
}  // namespace tarnwick
