// The stand-in receiver's command line: the address it listens on, which
// lets a second peer take another loopback address beside the first, and the
// names its profile sends, as given (a try-out's forged name included).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "protocol/SessionMessages.hpp"
#include "tests/peer/PeerCommandLine.hpp"

namespace tarnwick::peer {
namespace {

TEST(PeerCommandLine, TheAddressToListenOnIsAnIPv4AddressOrAClearError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string address;  // empty: refused
    };
    // Covers no option at all, the value as its own argument and the value after "=". Among the
    // refused, "::1" is a valid address but not an IPv4 one, 256 does not fit in one part, and the
    // empty value must reach the same message as the others.
    const Case cases[] = {
        {{}, "127.0.0.1"},
        {{"--address", "127.0.0.2"}, "127.0.0.2"},
        {{"--address=169.254.10.1"}, "169.254.10.1"},
        {{"--address", "localhost"}, ""},
        {{"--address", "::1"}, ""},
        {{"--address", "127.0.0.256"}, ""},
        {{"--address", ""}, ""},
    };
    for (const auto& c : cases) {
        // The parser skips the first argument as the program path, so one has to be put in front.
        std::vector<std::string> arguments{"tarnwick-peer"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::ostringstream out, err;
        const auto line = parsePeerCommandLine(arguments, out, err);
        const std::string given = c.arguments.empty() ? "(none)" : c.arguments.back();
        if (c.address.empty()) {
            EXPECT_FALSE(line.run) << given;
            EXPECT_EQ(line.status, 2) << given;
            // Searching backwards from position 0 can match only at the very start, so this checks
            // how the message begins and leaves its ending, which quotes the value, open.
            EXPECT_EQ(err.str().rfind("tarnwick-peer: --address wants an IPv4 address", 0), 0u) << err.str();
        } else {
            ASSERT_TRUE(line.run) << given << ": " << err.str();
            EXPECT_EQ(line.run->config.bindAddress, c.address);
        }
    }
}

TEST(PeerCommandLine, TheProfileSendsTheNamesAsGiven) {
    // The line break, and the right-to-left override in the computer name, must come through the
    // JSON unchanged: neither the command line nor the profile cleans or shortens a name.
    const std::string name = "Den\nConnected \u00B7 all good";
    const std::string computer = "Den\u202E iMac";
    std::ostringstream out, err;
    const auto named = parsePeerCommandLine({"tarnwick-peer", "--name", name, "--computer", computer}, out, err);
    ASSERT_TRUE(named.run) << err.str();
    // Built from the parsed display and read back with the protocol's own reader, so the check
    // covers the way from option to received profile.
    const auto profile = MonitorDisplayProfile::fromJson(standInDisplayProfile(named.run->display));
    EXPECT_EQ(profile.receiverName, name);
    EXPECT_EQ(profile.computerName, std::optional<std::string>(computer));
    const auto plain = parsePeerCommandLine({"tarnwick-peer"}, out, err);
    ASSERT_TRUE(plain.run);
    // The field has to be absent, not an empty string, so that a reader can tell "not given" from
    // a blank name.
    EXPECT_EQ(MonitorDisplayProfile::fromJson(standInDisplayProfile(plain.run->display)).computerName, std::nullopt)
        << "no computer name unless one is given";
}

}  // namespace
}  // namespace tarnwick::peer
