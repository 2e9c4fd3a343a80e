/*
 * Checks chooseSessionBus against a table of environments, with the variable lookup and the socket
 * check both passed in as lambdas, so the machine's real session never decides a row. Three
 * outcomes are told apart: no choice when an address is already set, a quiet choice when the
 * runtime folder's socket exists, and kNoSessionBusAddress with a notice otherwise.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/SessionBusAddress.hpp"

namespace tarnwick {
namespace {

TEST(SessionBusAddress, OnlyAMissingAddressIsSettled) {
    const struct {
        std::map<std::string, std::string> environment;
        bool socketThere;
        std::optional<std::string> address;
        bool told;
    } cases[] = {
        {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}, false, std::nullopt, false},
        {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, true, "unix:path=/run/user/1000/bus", false},
        {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, false, kNoSessionBusAddress, true},
        {{{"XDG_RUNTIME_DIR", "relative"}}, true, kNoSessionBusAddress, true},
        {{{"DBUS_SESSION_BUS_ADDRESS", ""}}, false, kNoSessionBusAddress, true},
        {{}, false, kNoSessionBusAddress, true},
    };
    for (const auto& c : cases) {
        const auto choice = chooseSessionBus(
            [&](const char* name) -> std::optional<std::string> {
                // A variable set to an empty string is still handed over as present, which keeps
                // the empty-address row distinct from the row with no variables.
                auto it = c.environment.find(name);
                return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            [&](const std::string& path) { return c.socketThere && path == "/run/user/1000/bus"; });
        EXPECT_EQ(choice ? std::optional<std::string>(choice->address) : std::nullopt, c.address);
        EXPECT_EQ(choice && !choice->notice.empty(), c.told);
    }
}

}  // namespace
}  // namespace tarnwick
