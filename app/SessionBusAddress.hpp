#pragma once
// The session bus the app may use. Without DBUS_SESSION_BUS_ADDRESS and
// without the per-user bus socket, a bus library would start a bus of its own
// (autolaunch) that outlives the app; the app instead runs without session
// services and says so. Other copies reach it over its local socket.

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

struct SessionBusChoice {
    std::string address;  // what DBUS_SESSION_BUS_ADDRESS is to hold
    std::string notice;   // the line for the person, when the app runs without a bus
};

// An address that never connects, so that nothing autolaunches a bus.
inline constexpr const char* kNoSessionBusAddress = "unix:path=/dev/null/no-session-bus";

// Nothing when DBUS_SESSION_BUS_ADDRESS is set. `variable` reads the
// environment; `isSocket` answers whether a path is a socket.
std::optional<SessionBusChoice> chooseSessionBus(const std::function<std::optional<std::string>(const char*)>& variable,
                                                 const std::function<bool(const std::string&)>& isSocket);

// Applies the choice to this process's environment (before any thread starts)
// and answers its notice (empty when there is none), which the app writes to
// standard error once it starts as the app: a one-shot mode or a copy that
// gives way does without the bus and says nothing of it.
std::string settleSessionBus();

}  // namespace tarnwick
