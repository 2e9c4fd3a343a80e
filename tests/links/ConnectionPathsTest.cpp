/*
 * Checks how a route to the receiver is chosen, from address text to the final pick. Local
 * interfaces get a kind from their name, address and hardware map; candidates() pairs them with
 * receiver addresses in order of preference; bestMeasurement() then picks among measured pairs
 * under the user's preference. These steps are tested on plain values, and the probe socket only
 * on errors its constructor raises, so no receiver is needed.
 */
#include <gtest/gtest.h>

#include "links/ConnectionPaths.hpp"
#include "links/PathProbe.hpp"

namespace tarnwick {
namespace {

using ConnectionDiagnostics::LocalInterface;
using ConnectionDiagnostics::ReceiverAddresses;
using K = ConnectionPathKind;

TEST(ConnectionPathsTest, StrictIPv4Parse) {
    // A leading zero is allowed and the part is still decimal: 010 is 10, not octal 8.
    auto ip = parseIPv4Octets("010.1.1.1");
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->bytes, (std::array<uint8_t, 4>{10, 1, 1, 1}));
    for (const char* bad : {"10.0.0", "1.2.3.4.5", "1..2.3", "256.1.1.1", " 1.2.3.4", "+1.2.3.4", "", "1.2.3.4."}) {
        EXPECT_FALSE(parseIPv4Octets(bad)) << bad;
    }
    EXPECT_TRUE(parseIPv4Octets("172.31.0.1")->isPrivate());
    EXPECT_FALSE(parseIPv4Octets("172.32.0.1")->isPrivate());
    EXPECT_TRUE(parseIPv4Octets("169.254.3.4")->isLinkLocal());
}

TEST(ConnectionPathsTest, SameSubnet24ComparesTheFirstThreePartsAsText) {
    EXPECT_TRUE(ConnectionDiagnostics::sameSubnet24("10.0.0.1", "10.0.0.2"));
    // Both name the same network, but "010" and "10" differ as text, so this is no match.
    EXPECT_FALSE(ConnectionDiagnostics::sameSubnet24("10.0.0.1", "010.0.0.2"));
    EXPECT_FALSE(ConnectionDiagnostics::sameSubnet24("10.0.0.1", "10.0.0"));
}

TEST(ConnectionPathsTest, KindOfALocalInterface) {
    std::map<std::string, ConnectionPathKind> hardware = {{"en0", K::wifi}, {"wlan0", K::wifi}};
    struct Case {
        const char* name;
        const char* ip;
        std::optional<ConnectionPathKind> kind;
    } cases[] = {
        {"bridge0", "169.254.3.4", K::thunderbolt},
        {"thunderbolt0", "169.254.3.4", K::thunderbolt},
        {"en5", "169.254.3.4", K::usb},
        {"enx001122334455", "169.254.3.4", K::usb},
        {"usb0", "169.254.3.4", K::usb},
        {"en0", "192.168.1.2", K::wifi},
        {"wlan0", "192.168.1.2", K::wifi},
        {"en7", "10.1.2.3", K::ethernet},
        {"eth1", "172.16.0.9", K::ethernet},
        {"utun3", "10.8.0.2", std::nullopt},
        {"en0", "17.1.2.3", std::nullopt},
        {"bridge0", "192.168.2.1", std::nullopt},
        {"bridge99", "169.254.3.4", K::thunderbolt},
        {"bridge100", "169.254.3.4", std::nullopt},  // a sharing bridge
        {"bridgex", "169.254.3.4", std::nullopt},
        {"bridge007", "169.254.3.4", K::thunderbolt},
        {"en5", "not-an-ip", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectionDiagnostics::pathKind(c.name, c.ip, hardware), c.kind) << c.name << " " << c.ip;
    }
}

TEST(ConnectionPathsTest, CableCandidatesComeFirstOnEveryCableInterface) {
    ReceiverAddresses receiver;
    receiver.thunderboltIP = "169.254.10.2";
    receiver.usbIP = "169.254.9.1";
    receiver.preferredIP = "169.254.10.2";                  // listed twice: once per interface
    receiver.resolvedIPv4Addresses = {"169.254.10.2", "192.168.1.20"};
    std::vector<LocalInterface> interfaces = {{"en5", "169.254.9.7"}, {"bridge0", "169.254.10.5"}, {"lo", "127.0.0.1"}};
    auto list = ConnectionDiagnostics::candidates(receiver, interfaces, {});
    std::vector<ConnectionCandidate> expected = {
        {"bridge0", "169.254.10.5", "169.254.10.2", K::thunderbolt},
        {"bridge0", "169.254.10.5", "169.254.9.1", K::thunderbolt},
        {"en5", "169.254.9.7", "169.254.10.2", K::usb},
        {"en5", "169.254.9.7", "169.254.9.1", K::usb},
    };
    EXPECT_EQ(list, expected);
}

TEST(ConnectionPathsTest, NetworkCandidatesPreferTheSameSubnetAndNeverTheLocalAddress) {
    std::map<std::string, ConnectionPathKind> hardware = {{"wlan0", K::wifi}};
    ReceiverAddresses two;
    two.resolvedIPv4Addresses = {"192.168.1.20", "10.0.0.7", "192.168.1.5"};
    auto list = ConnectionDiagnostics::candidates(two, {{"wlan0", "192.168.1.5"}}, hardware);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].receiverIP, "192.168.1.20");

    ReceiverAddresses other;
    other.resolvedIPv4Addresses = {"10.0.0.7"};
    list = ConnectionDiagnostics::candidates(other, {{"wlan0", "192.168.1.5"}}, hardware);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].receiverIP, "10.0.0.7");

    // The advertised address of the kind is always tried, whatever the subnet.
    ReceiverAddresses advertised;
    advertised.wifiIP = "10.0.0.7";
    advertised.resolvedIPv4Addresses = {"192.168.1.20"};
    list = ConnectionDiagnostics::candidates(advertised, {{"wlan0", "192.168.1.5"}, {"wlan1", "172.16.0.2"}},
                                             {{"wlan0", K::wifi}, {"wlan1", K::wifi}});
    std::vector<std::string> targets;
    for (const auto& c : list) targets.push_back(c.localInterfaceName + ">" + c.receiverIP);
    // On wlan0 the second target shares the subnet. On wlan1 neither does, so the resolved address
    // is kept as a fallback behind the advertised one.
    EXPECT_EQ(targets, (std::vector<std::string>{"wlan0>10.0.0.7", "wlan0>192.168.1.20", "wlan1>10.0.0.7", "wlan1>192.168.1.20"}));
}

TEST(ConnectionPathsTest, TypedPreferences) {
    using P = ConnectionPathPreference;
    struct Case {
        const char* text;
        std::optional<P> preference;
    } cases[] = {{"Thunderbolt Bridge", P::thunderbolt}, {"USB-C", P::usb},  {"always_available", P::automatic},
                 {"Wi-Fi", P::wifi},                     {"Only Cable", P::wired}, {"usb 4", P::usb},
                 {"  LAN\n", P::ethernet},               {"fast", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(connectionPathPreferenceFromTypedText(std::string_view(c.text)), c.preference) << c.text;
    EXPECT_FALSE(connectionPathPreferenceFromTypedText(std::nullopt));
    // The stored form must match exactly, unlike typed text, which forgives case, spaces and
    // synonyms.
    EXPECT_EQ(connectionPathPreferenceFromString("wired"), P::wired);
    EXPECT_FALSE(connectionPathPreferenceFromString("Wired"));
    EXPECT_TRUE(admits(P::wired, K::usb));
    EXPECT_FALSE(admits(P::wired, K::wifi));
}

TEST(ConnectionPathsTest, ScopedReceiverAddress) {
    std::vector<LocalInterface> interfaces = {{"bridge0", "169.254.1.1"}, {"en5", "169.254.2.2"}};
    // A link-local address does not say which interface leads to it, so the name is added for
    // bridge0. An existing suffix is kept even when the local address belongs to another
    // interface, and neither the en5 path nor a 192.168 address gets one.
    EXPECT_EQ(ConnectionDiagnostics::scopedReceiverAddress("169.254.7.9", "169.254.1.1", interfaces), "169.254.7.9%bridge0");
    EXPECT_EQ(ConnectionDiagnostics::scopedReceiverAddress("169.254.7.9%en5", "169.254.1.1", interfaces), "169.254.7.9%en5");
    EXPECT_EQ(ConnectionDiagnostics::scopedReceiverAddress("169.254.7.9", "169.254.2.2", interfaces), "169.254.7.9");
    EXPECT_EQ(ConnectionDiagnostics::scopedReceiverAddress("192.168.1.9", "169.254.1.1", interfaces), "192.168.1.9");
    EXPECT_EQ(ConnectionDiagnostics::interfaceName("", interfaces), std::nullopt);
}

// The interface name and local address are the same for all, so two measurements of one kind with
// equal figures differ only by ip.
ConnectionMeasurement measurement(ConnectionPathKind kind, double gbps, double ms, const char* ip = "169.254.0.2") {
    return {gbps, ms, {"if", "169.254.0.1", ip, kind}};
}

TEST(ConnectionPathsTest, BestMeasurement) {
    using P = ConnectionPathPreference;
    struct Case {
        const char* what;
        std::vector<ConnectionMeasurement> list;
        P preference;
        std::optional<size_t> expected;
    } cases[] = {
        {"latencies within 0.25 ms: kind decides", {measurement(K::thunderbolt, 10, 0.4), measurement(K::usb, 9.5, 0.3)}, P::automatic, 0},
        {"lower latency wins", {measurement(K::thunderbolt, 10, 2), measurement(K::usb, 9.5, 0.3)}, P::automatic, 1},
        {"slow wifi never chosen", {measurement(K::ethernet, 1, 5), measurement(K::wifi, 0.8, 0.1)}, P::automatic, 0},
        {"same kind: higher throughput", {measurement(K::usb, 9.0, 0.3, "a"), measurement(K::usb, 9.5, 0.4, "b")}, P::automatic, 1},
        {"wired with only wifi", {measurement(K::wifi, 1, 1)}, P::wired, std::nullopt},
        {"usb with no usb", {measurement(K::thunderbolt, 1, 1)}, P::usb, std::nullopt},
        // A chain of near-ties (0.2 ms apart each) that a sort with a tolerance
        // cannot order: the lowest latency anchors the tie, so the thunderbolt
        // one 0.4 ms behind is out.
        {"tie chain", {measurement(K::thunderbolt, 10, 0.7), measurement(K::ethernet, 10, 0.3), measurement(K::usb, 10, 0.5)}, P::automatic, 2},
    };
    // The expected value is an index into the row's list. In the first row the latencies are 0.1
    // ms apart, so Thunderbolt wins by kind although USB is faster to answer; in the second the
    // gap is 1.7 ms and latency decides. In the tie chain 0.3 ms is the anchor: USB at 0.5 is
    // within 0.25 ms of it and beats Ethernet by kind, while 0.7 is not. A preference that nothing
    // satisfies gives no result rather than another kind.
    for (const auto& c : cases) {
        auto best = ConnectionDiagnostics::bestMeasurement(c.list, c.preference);
        if (!c.expected) {
            EXPECT_FALSE(best) << c.what;
        } else {
            ASSERT_TRUE(best) << c.what;
            EXPECT_EQ(*best, c.list[*c.expected]) << c.what;
        }
    }
}

TEST(ConnectionPathsTest, ProbeErrorsBeforeAnySocket) {
    try {
        PathProbeSocket socket({"tk-no-such0", "169.254.0.1", "169.254.0.2", K::thunderbolt});
        FAIL() << "expected an error";
    } catch (const ConnectionProbeError& e) {
        EXPECT_EQ(e.code(), ConnectionProbeErrorCode::interfaceUnavailable);
        EXPECT_STREQ(e.what(), "Interface unavailable: tk-no-such0");
    }
    // Uses the loopback interface, which exists on Linux, so that the address is what fails. Each
    // row has one bad address, first the local and then the receiver's, and the message must name
    // that one.
    for (auto [local, receiver, bad] : {std::tuple{"1.2.3.4.5", "10.0.0.1", "1.2.3.4.5"}, std::tuple{"10.0.0.1", "10.0.0.256", "10.0.0.256"}}) {
        try {
            PathProbeSocket socket({"lo", local, receiver, K::ethernet});
            FAIL() << "expected an error";
        } catch (const ConnectionProbeError& e) {
            EXPECT_EQ(e.code(), ConnectionProbeErrorCode::invalidAddress);
            EXPECT_EQ(std::string(e.what()), std::string("Invalid IPv4 address: ") + bad);
        }
    }
}

}  // namespace
}  // namespace tarnwick
