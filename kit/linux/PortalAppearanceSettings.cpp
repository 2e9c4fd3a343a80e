// The desktop portal's Settings interface on the session bus: "color-scheme"
// of "org.freedesktop.appearance", and GNOME's "enable-animations" of
// "org.gnome.desktop.interface" where the portal passes it on.

#include <systemd/sd-bus.h>

#include <memory>

#include "kit/AppearanceSettings.hpp"

namespace tarnwick {

namespace {

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

Bus openBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) return Bus(sd_bus_open_user(&bus) >= 0 ? bus : nullptr);
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return Bus(bus);
}

// Reads one setting and hands the innermost variant to `read`. The older
// "Read" method wraps the value in one more variant than "ReadOne"; both are unwrapped.
template <class T>
std::optional<T> readSetting(const std::optional<std::string>& address, const char* ns, const char* key, char type) {
    Bus bus = openBus(address);
    if (!bus) return std::nullopt;
    sd_bus_set_method_call_timeout(bus.get(), 500'000);  // µs: an absent portal must not stall the window
    std::optional<T> out;
    for (const char* method : {"ReadOne", "Read"}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Settings", method, &error, &reply, "ss", ns, key);
        sd_bus_error_free(&error);
        if (r < 0) continue;
        char peeked = 0;
        const char* contents = nullptr;
        int depth = 0;
        while (sd_bus_message_peek_type(reply, &peeked, &contents) > 0 && peeked == 'v' && depth < 3) {
            if (sd_bus_message_enter_container(reply, 'v', contents) < 0) break;
            ++depth;
        }
        if (peeked == type) {
            if constexpr (std::is_same_v<T, bool>) {
                int value = 0;
                if (sd_bus_message_read_basic(reply, 'b', &value) > 0) out = value != 0;
            } else {
                uint32_t value = 0;
                if (sd_bus_message_read_basic(reply, 'u', &value) > 0) out = value;
            }
        }
        sd_bus_message_unref(reply);
        if (out) break;
    }
    return out;
}

}  // namespace

AppearanceSettings portalAppearanceSettings(std::optional<std::string> busAddress) {
    AppearanceSettings settings;
    settings.colorScheme = [busAddress]() -> std::optional<ColorSchemePreference> {
        auto value = readSetting<uint32_t>(busAddress, "org.freedesktop.appearance", "color-scheme", 'u');
        if (!value) return std::nullopt;
        return colorSchemeFromPortalValue(*value);
    };
    settings.animationsEnabled = [busAddress] {
        return readSetting<bool>(busAddress, "org.gnome.desktop.interface", "enable-animations", 'b');
    };
    return settings;
}

}  // namespace tarnwick
