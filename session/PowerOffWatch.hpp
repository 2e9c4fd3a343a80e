#pragma once
// The machine about to power off or restart: logind's PrepareForShutdown(true)
// on the system bus (only from logind's own bus name; a cancelled shutdown's
// false is ignored). The handler runs on the watch's own thread.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class PowerOffWatch {
public:
    virtual ~PowerOffWatch() = default;
};

// Null when the bus cannot be reached. `busAddress` empty: the system bus.
std::unique_ptr<PowerOffWatch> watchPowerOffOnLinux(std::function<void()> willPowerOff,
                                                    const std::string& busAddress = {},
                                                    const std::string& logindName = "org.freedesktop.login1");

}  // namespace tarnwick
