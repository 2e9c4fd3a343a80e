/*
 * Exports the objects on a bus connection, takes the name, then serves calls on a thread until
 * destruction. A step that fails returns early with ready() false and no thread.
 */
#include "tests/support/FakeBusService.hpp"

#include <systemd/sd-bus.h>

namespace tarnwick::testing {

FakeBusService::FakeBusService(const std::string& address, const std::string& name, const std::vector<Object>& objects) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0)
        return;
    // Exported before the name is requested, so a client that sees the name finds the objects.
    for (const auto& object : objects) {
        if (sd_bus_add_object_vtable(bus_, nullptr, object.path.c_str(), object.interface.c_str(), object.table,
                                     object.userdata) < 0)
            return;
    }
    if (sd_bus_request_name(bus_, name.c_str(), 0) < 0) return;
    ready_ = true;
    thread_ = std::thread([this] {
        while (!stop_) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r < 0) break;
            // Waits at most 50 ms, so stop_ is soon noticed.
            if (r == 0) sd_bus_wait(bus_, 50'000);
        }
    });
}

FakeBusService::~FakeBusService() {
    stop_ = true;
    // The thread must end before its connection is closed.
    if (thread_.joinable()) thread_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
}

}  // namespace tarnwick::testing
