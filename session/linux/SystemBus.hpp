#pragma once
// A connection to the system bus (logind's), or to the bus at an address that
// stands in for it. The caller owns the connection (sd_bus_flush_close_unref).

#include <string>

struct sd_bus;

namespace tarnwick {

// None when the bus cannot be reached.
sd_bus* openSystemBus(const std::string& address);

}  // namespace tarnwick
