// The desktop's appearance over D-Bus: a private bus (dbus-daemon started by the
// test) carries a stand-in settings portal answering "color-scheme" and
// "enable-animations", in the newer (ReadOne) and the older (Read) form.

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

#include "kit/AppearanceSettings.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/FakeBusService.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using SettingValue = std::variant<uint32_t, bool>;

class FakePortal {
public:
    FakePortal(const std::string& address, std::map<std::string, SettingValue> settings, bool hasReadOne)
        : settings_(std::move(settings)),
          service_(address, "org.freedesktop.portal.Desktop",
                   {{"/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                     hasReadOne ? fullTable() : oldTable(), this}}) {}
    bool ready() const { return service_.ready(); }

private:
    static int answer(sd_bus_message* call, void* userdata, sd_bus_error* error, bool wrapped) {
        auto* self = static_cast<FakePortal*>(userdata);
        const char* ns = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(call, "ss", &ns, &key) < 0) return -EINVAL;
        auto it = self->settings_.find(std::string(ns) + "/" + key);
        if (it == self->settings_.end()) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0 && wrapped) r = sd_bus_message_open_container(reply, 'v', "v");
        if (r >= 0) {
            if (auto* u = std::get_if<uint32_t>(&it->second)) r = sd_bus_message_append(reply, "v", "u", *u);
            else r = sd_bus_message_append(reply, "v", "b", std::get<bool>(it->second) ? 1 : 0);
        }
        if (r >= 0 && wrapped) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    static int readOne(sd_bus_message* m, void* u, sd_bus_error* e) { return answer(m, u, e, false); }
    static int read(sd_bus_message* m, void* u, sd_bus_error* e) { return answer(m, u, e, true); }
    static const sd_bus_vtable* fullTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ReadOne", "ss", "v", readOne, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return table;
    }
    static const sd_bus_vtable* oldTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    std::map<std::string, SettingValue> settings_;
    testing::FakeBusService service_;
};

class AppearanceSettingsIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!bus_.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    }
    testing::PrivateDBus bus_;
};

TEST_F(AppearanceSettingsIntegrationTest, ReadsColorSchemeAndAnimationsInBothPortalForms) {
    struct Case {
        bool hasReadOne;
        uint32_t scheme;
        std::optional<ColorSchemePreference> expected;
    };
    for (Case c : {Case{true, 1, ColorSchemePreference::dark}, Case{false, 2, ColorSchemePreference::light},
                   Case{true, 0, ColorSchemePreference::noPreference}, Case{true, 7, std::nullopt}}) {
        FakePortal portal(bus_.address(),
                          {{"org.freedesktop.appearance/color-scheme", c.scheme},
                           {"org.gnome.desktop.interface/enable-animations", false}},
                          c.hasReadOne);
        ASSERT_TRUE(portal.ready());
        AppearanceSettings settings = portalAppearanceSettings(bus_.address());
        EXPECT_EQ(settings.colorScheme(), c.expected) << c.scheme;
        EXPECT_EQ(settings.animationsEnabled(), false);
        auto defaults = UserDefaults::ephemeral();
        EXPECT_TRUE(reduceMotionSource(settings, defaults)());
    }
}

TEST_F(AppearanceSettingsIntegrationTest, WithoutThePortalTheWindowFallsBackToPaletteAndPreference) {
    {
        // A portal that knows neither setting (a desktop other than GNOME, no appearance yet).
        FakePortal portal(bus_.address(), {}, true);
        ASSERT_TRUE(portal.ready());
        AppearanceSettings settings = portalAppearanceSettings(bus_.address());
        EXPECT_EQ(settings.colorScheme(), std::nullopt);
        EXPECT_EQ(settings.animationsEnabled(), std::nullopt);
    }
    AppearanceSettings none = portalAppearanceSettings(bus_.address());  // nobody owns the portal's name
    EXPECT_EQ(appearanceSource(none)(), std::nullopt);
    auto defaults = UserDefaults::ephemeral();
    EXPECT_FALSE(reduceMotionSource(none, defaults)());
    defaults->set(reduceMotionPreferenceKey, true);
    EXPECT_TRUE(reduceMotionSource(none, defaults)());
    EXPECT_EQ(appearanceSource(portalAppearanceSettings("unix:path=/nonexistent/bus"))(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
