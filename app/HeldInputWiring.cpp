#include "app/HeldInputWiring.hpp"

#include "app/InputRelayWiring.hpp"
#include "app/WatcherCopy.hpp"
#include "display/x11/X11DisplayWatchdog.hpp"
#include "input/x11/X11HeldInputRecord.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

void guardHeldInput(InputRelayParts& relay) {
    if (isRunningUnderTestHost()) return;
    if (auto server = x11::sharedServer(""))
        for (const auto& what : letGoOfHeldInput(server->connection(), server->root(), {}))
            inputLog().notice("{}", putBackLine("after an earlier run ended", what));
    relay.beforeInput = startWatcherCopyOnce;
}

std::vector<std::string> letGoOfHeldInputAfter(int32_t parent) {
    // Connected only now: the X server the app used may have gone with it.
    auto server = x11::Server::connect("");
    if (!server) return {};
    return letGoOfHeldInput(server->connection(), server->root(), {parent});
}

}  // namespace tarnwick
