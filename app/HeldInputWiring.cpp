#include "app/HeldInputWiring.hpp"

#include "app/InputRelayWiring.hpp"
#include "app/WatcherCopy.hpp"
#include "display/x11/X11DisplayWatchdog.hpp"
#include "input/x11/X11HeldInputRecord.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/LogLine.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

// The records of held input on the root window that could not be read (any
// client of the X server can write one), one line each.
void tellUnreadable(const std::vector<std::string>& names, const char* done) {
    for (const auto& name : names)
        inputLog().notice("Tarnwick: the root window's {} is no record of held keys this app can read: {}",
                          oneLogLine(name, 120), done);
}

}  // namespace

void guardHeldInput(InputRelayParts& relay) {
    if (isRunningUnderTestHost()) return;
    if (auto server = x11::sharedServer("")) {
        std::vector<std::string> unreadable;
        for (const auto& what : letGoOfHeldInput(server->connection(), server->root(), {}, &unreadable))
            inputLog().notice("{}", putBackLine("after an earlier run ended", what));
        tellUnreadable(unreadable, "removed");
    }
    relay.beforeInput = startWatcherCopyOnce;
}

std::vector<std::string> letGoOfHeldInputAfter(int32_t parent) {
    // Connected only now: the X server the app used may have gone with it.
    auto server = x11::Server::connect("");
    if (!server) return {};
    std::vector<std::string> unreadable;
    auto lines = letGoOfHeldInput(server->connection(), server->root(), {parent}, &unreadable);
    tellUnreadable(unreadable, "left as it is");
    return lines;
}

}  // namespace tarnwick
