#include "ui/home/HomeSettingsLinks.hpp"

#include <systemd/sd-bus.h>

#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {
namespace {

const Log kLog("app");
constexpr const char* kService = "org.gnome.Settings";
constexpr const char* kPath = "/org/gnome/Settings";
constexpr const char* kInterface = "org.gtk.Actions";
constexpr uint64_t kCallTimeoutMicroseconds = 5'000'000;  // the settings app may have to start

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

// Activate("launch-panel", [<("panel", [])>], {}).
int launchPanel(sd_bus* bus, const char* panel, sd_bus_error* error) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kInterface, "Activate");
    if (r >= 0) r = sd_bus_message_append(m, "s", "launch-panel");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(sav)");
    if (r >= 0) r = sd_bus_message_append(m, "(sav)", panel, 0);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
    sd_bus_message* reply = nullptr;
    if (r >= 0) r = sd_bus_call(bus, m, kCallTimeoutMicroseconds, error, &reply);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    return r;
}

}  // namespace

HomeSettingsLinks::HomeSettingsLinks(std::optional<std::string> busAddress)
    : address_(std::move(busAddress)), queue_(DispatchQueue::make("app.tarnwick.home.settings-links")) {}

HomeSettingsLinks::~HomeSettingsLinks() = default;

std::string_view HomeSettingsLinks::panelName(HomeSettingsPanel panel) {
    switch (panel) {
        case HomeSettingsPanel::displays: return "display";
        case HomeSettingsPanel::network: return "network";
        case HomeSettingsPanel::privacy: return "privacy";
        case HomeSettingsPanel::bluetooth: return "bluetooth";
    }
    return "display";
}

void HomeSettingsLinks::open(HomeSettingsPanel panel) {
    const std::string name(panelName(panel));
    queue_->async([address = address_, name] {
        sd_bus* bus = openBus(address);
        if (!bus) {
            kLog.notice("[home] no session bus: the {} settings cannot be opened", name);
            return;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = launchPanel(bus, name.c_str(), &error);
        if (r < 0)
            kLog.notice("[home] the desktop's settings did not open the {} panel: {}", name,
                        error.message ? error.message : "no answer");
        else
            kLog.info("[home] the desktop's settings show the {} panel", name);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
    });
}

}  // namespace tarnwick
