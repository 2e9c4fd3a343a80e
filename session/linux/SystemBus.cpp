#include "session/linux/SystemBus.hpp"

#include <systemd/sd-bus.h>

namespace tarnwick {

sd_bus* openSystemBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (address.empty()) return sd_bus_open_system(&bus) >= 0 ? bus : nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace tarnwick
