/*
 * Settles which session bus this process uses, in three steps: an address already in the
 * environment stays, else the per-user socket is taken, else an address that cannot connect is set
 * together with a notice. The choice itself reads neither environment nor disk directly;
 * settleSessionBus passes it the real lookups and writes the result back.
 */
#include "app/SessionBusAddress.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace tarnwick {

std::optional<SessionBusChoice> chooseSessionBus(const std::function<std::optional<std::string>(const char*)>& variable,
                                                 const std::function<bool(const std::string&)>& isSocket) {
    if (auto set = variable("DBUS_SESSION_BUS_ADDRESS"); set && !set->empty()) return std::nullopt;
    // A relative runtime directory counts as unset. With /run/user/1000 and a socket there, the
    // address becomes unix:path=/run/user/1000/bus and the notice stays empty.
    if (auto runtime = variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
        const std::string socket = *runtime + "/bus";
        if (isSocket(socket)) return SessionBusChoice{"unix:path=" + socket, {}};
    }
    return SessionBusChoice{kNoSessionBusAddress,
                            "tarnwick: no session bus (DBUS_SESSION_BUS_ADDRESS is not set): running without session "
                            "services (desktop notices, the keychain)"};
}

std::string settleSessionBus() {
    const auto choice = chooseSessionBus(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        [](const std::string& path) {
            struct stat info {};
            return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
        });
    if (!choice) return {};
    ::setenv("DBUS_SESSION_BUS_ADDRESS", choice->address.c_str(), 1);
    return choice->notice;
}

}  // namespace tarnwick
