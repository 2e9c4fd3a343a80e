// GNOME's night light, read from the colour daemon's properties on the session
// bus through sd-bus. A fresh connection per read: reads come at most every 30
// seconds, and a bus that went away is then simply found again.

#include <systemd/sd-bus.h>

#include "garden/NightShift.hpp"

namespace tarnwick {

namespace {

constexpr const char* kService = "org.gnome.SettingsDaemon.Color";
constexpr const char* kPath = "/org/gnome/SettingsDaemon/Color";
constexpr uint64_t kCallTimeoutMicroseconds = 500'000;  // the main thread waits for this read

sd_bus* openBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) return sd_bus_open_user(&bus) >= 0 ? bus : nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

template <class T>
std::optional<T> property(sd_bus* bus, const char* name, char type) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    T value{};
    const int r = sd_bus_get_property_trivial(bus, kService, kPath, kService, name, &error, type, &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value;
}

GnomeNightLightProperties readProperties(const std::optional<std::string>& address) {
    GnomeNightLightProperties p;
    sd_bus* bus = openBus(address);
    if (!bus) return p;
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    if (auto active = property<int>(bus, "NightLightActive", 'b')) {
        p.nightLightActive = *active != 0;
        if (auto off = property<int>(bus, "DisabledUntilTomorrow", 'b')) p.disabledUntilTomorrow = *off != 0;
        p.sunrise = property<double>(bus, "Sunrise", 'd');
        p.sunset = property<double>(bus, "Sunset", 'd');
    }
    sd_bus_flush_close_unref(bus);
    return p;
}

}  // namespace

NightShiftReader gnomeNightLight(std::optional<std::string> address) {
    return [address = std::move(address)] { return nightShiftStatus(readProperties(address)); };
}

}  // namespace tarnwick
