#pragma once
// A client connection to the D-Bus daemon at an address (a test's private
// bus); null when it cannot be made. The caller unrefs it.

#include <systemd/sd-bus.h>

#include <string>

namespace tarnwick::testing {

inline sd_bus* busAt(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace tarnwick::testing
