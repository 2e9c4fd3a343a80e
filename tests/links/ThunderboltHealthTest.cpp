/*
 * Checks how port samples become a verdict on a Thunderbolt link. The registry reads a sysfs tree
 * into a snapshot, the tracker turns successive snapshots into a state, and the mode hold inside
 * the tracker smooths over a port that keeps leaving Thunderbolt mode. Time is passed in as
 * seconds, so the tests can step just below and then onto a limit: 5 s for a quiet adapter, 8 s
 * for a peer without a bridge, 12 s for a held port. Samples go in with rising times, because
 * drops and waits are measured from earlier ones.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "links/ThunderboltHealth.hpp"
#include "links/ThunderboltModeHold.hpp"
#include "links/ThunderboltRegistry.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using State = ThunderboltHealth::State;
namespace fs = std::filesystem;

// CIO among the transports is enough for the tracker to count the port as in Thunderbolt mode, so
// the width can stay 0.
ThunderboltSnapshot::Port cioPort(int number, int width = 0) { return {number, {"CIO"}, width}; }
ThunderboltSnapshot::Port idlePort(int number) { return {number, {"USB3"}, 0}; }

// A link to another machine, where the state of the bridge is the one thing that varies.
ThunderboltSnapshot peer(bool bridgeActive) {
    ThunderboltSnapshot s;
    s.ports = {cioPort(1)};
    s.treeDepth = 0;
    s.hasPeerLink = true;
    s.bridgeActive = bridgeActive;
    return s;
}

// No peer in sight. Depth 0 means a host with nothing below it, and an empty depth means that no
// switches were found; of the two, depth 0 is the one that lets the quiet-adapter wait run.
ThunderboltSnapshot quiet(std::vector<ThunderboltSnapshot::Port> ports, std::optional<int> depth = 0) {
    ThunderboltSnapshot s;
    s.ports = std::move(ports);
    s.treeDepth = depth;
    return s;
}

// ---- ThunderboltModeHold ----

TEST(ThunderboltModeHoldTest, HoldsAPortThatKeepsDroppingOutForTwelveSeconds) {
    ThunderboltModeHold hold;
    double t = 0;
    // In, out, in, out, in, out: the third drop at t = 5 (last in-sample at t = 4).
    for (int width : {40, 0, 40, 0, 40, 0}) {
        auto result = hold.update({{2, width}}, t);
        // Drops come at 1, 3 and 5. From the third on, a zero is reported as the last width seen,
        // so t = 5 is left out of this check.
        if (t < 5) {
            EXPECT_EQ(result.at(2), width) << "t=" << t;  // fewer than 3 drops: never held
        }
        t += 1;
    }
    EXPECT_EQ(hold.update({{2, 0}}, 9).at(2), 40) << "5 s after the last in-sample it still counts as in";
    EXPECT_EQ(hold.update({{2, 0}}, 15.9).at(2), 40);
    // The last in-sample was at 4, so 15.9 is 11.9 s later and 16 is exactly 12 s: the hold ends
    // on the limit, not after it.
    EXPECT_EQ(hold.update({{2, 0}}, 16).at(2), 0) << "12 s after the last in-sample it is out";
}

TEST(ThunderboltModeHoldTest, TwoDropsOrOldDropsNeverHold) {
    ThunderboltModeHold hold;
    hold.update({{1, 20}}, 0);
    hold.update({{1, 0}}, 1);
    hold.update({{1, 20}}, 2);
    EXPECT_EQ(hold.update({{1, 0}}, 3).at(1), 0) << "two drops";
    hold.update({{1, 20}}, 33.5);
    // The earlier drops are now older than 30 s and no longer count.
    EXPECT_EQ(hold.update({{1, 0}}, 34).at(1), 0);
    // Ports missing from a sample are left alone and not reported back.
    EXPECT_EQ(hold.update({{3, 10}}, 35).count(1), 0u);
}

TEST(ThunderboltModeHoldTest, ReportsEachFlappingSpellOnce) {
    ThunderboltModeHold hold;
    double t = 0;
    // The samples fall at 0 to 5 with drops at 1, 3 and 5, and t ends at 6, the time of the report
    // below.
    for (int width : {20, 0, 20, 0, 20, 0}) hold.update({{4, width}}, t++);
    auto report = hold.portsToReport(t);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (ThunderboltModeHold::Report{4, 3}));
    EXPECT_EQ(ThunderboltModeHold::describeNotHolding(*report),
              "Thunderbolt link not holding: the adapter in USB-C port 4 left Thunderbolt mode 3 times in 30 s with no iMac on it; "
              "counting it as plugged in");
    EXPECT_FALSE(hold.portsToReport(t)) << "reported once";
    // It settles: 6 s in Thunderbolt mode ends the spell.
    for (double s = 7; s <= 13; s += 1) hold.update({{4, 20}}, s);
    // From 7 to 13 there are 6 s without a drop. That ends the spell, but the end itself is not
    // reported.
    EXPECT_FALSE(hold.portsToReport(13));
    // …and flaps again: reported again.
    hold.update({{4, 0}}, 14);
    auto again = hold.portsToReport(14);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port, 4);
    // The drops at 1, 3 and 5 are still less than 30 s old at 14, so one new drop makes four and
    // the new spell is reported at once.
    EXPECT_EQ(again->drops, 4);
}

// ---- ThunderboltHealthTracker ----

TEST(ThunderboltHealthTrackerTest, PeerWithoutBridgeIsLinkedWithoutIPAfterEightSeconds) {
    ThunderboltHealthTracker tracker;
    EXPECT_EQ(tracker.update(peer(true), 100), State::ok);
    // This sample starts the wait, so 107.9 is 7.9 s into it and 108 is the full 8 s.
    EXPECT_EQ(tracker.update(peer(false), 100), State::ok);
    EXPECT_EQ(tracker.update(peer(false), 107.9), State::ok);
    EXPECT_EQ(tracker.update(peer(false), 108), State::linkedWithoutIP);
    EXPECT_EQ(tracker.state, State::linkedWithoutIP);
    EXPECT_EQ(tracker.update(peer(true), 109), State::ok);
    EXPECT_FALSE(tracker.deadBridgeSince);
    // A later loss starts a new wait.
    EXPECT_EQ(tracker.update(peer(false), 110), State::ok);
    // Counted from 110, this is 7.9 s. Had the wait from 100 survived the good sample at 109, the
    // state would already have changed.
    EXPECT_EQ(tracker.update(peer(false), 117.9), State::ok);
    EXPECT_EQ(tracker.update(peer(false), 118), State::linkedWithoutIP);
}

TEST(ThunderboltHealthTrackerTest, QuietAdapterIsNotRespondingAfterFiveSecondsAndRestartsOnAnotherPort) {
    ThunderboltHealthTracker tracker;
    EXPECT_EQ(tracker.update(quiet({idlePort(1), cioPort(2)}), 50), State::ok);
    // Port 1 is not in Thunderbolt mode, so the first port that is, port 2, is the one being
    // timed.
    EXPECT_EQ(tracker.quietPort, 2);
    EXPECT_EQ(tracker.update(quiet({idlePort(1), cioPort(2)}), 54.9), State::ok);
    EXPECT_EQ(tracker.update(quiet({idlePort(1), cioPort(2)}), 55), State::adapterNotResponding);
    // Port 3 takes over as the first port in Thunderbolt mode: the wait starts again.
    EXPECT_EQ(tracker.update(quiet({idlePort(2), cioPort(3)}), 56), State::ok);
    // The new wait counts from 56 and so runs out at 61.
    EXPECT_EQ(tracker.quietPort, 3);
    EXPECT_EQ(tracker.update(quiet({idlePort(2), cioPort(3)}), 60.9), State::ok);
    EXPECT_EQ(tracker.update(quiet({idlePort(2), cioPort(3)}), 61), State::adapterNotResponding);
}

TEST(ThunderboltHealthTrackerTest, VerdictsWithoutTimers) {
    struct Case {
        const char* what;
        ThunderboltSnapshot snapshot;
        State expected;
    };
    // A missing depth or a device below the host keeps the quiet-adapter wait from running, and a
    // port list without Thunderbolt mode reads as absent from the first sample.
    const Case cases[] = {
        {"no switches at all, a port in Thunderbolt mode", quiet({cioPort(1)}, std::nullopt), State::ok},
        {"tree depth 0, no port in Thunderbolt mode", quiet({idlePort(1)}, 0), State::absent},
        {"nothing at all", quiet({}, std::nullopt), State::absent},
        {"a device below the host", quiet({cioPort(1)}, 1), State::ok},
        {"CIO with width 0 counts as in Thunderbolt mode", quiet({cioPort(1, 0)}, std::nullopt), State::ok},
        {"a link width alone counts too", quiet({{1, {}, 2}}, std::nullopt), State::ok},
    };
    for (const auto& c : cases) {
        ThunderboltHealthTracker tracker;
        EXPECT_EQ(tracker.update(c.snapshot, 10), c.expected) << c.what;
        // The 20 s since the first sample exceed both the 5 s and the 8 s wait, so a timer it had
        // started would have changed the verdict by now.
        EXPECT_EQ(tracker.update(c.snapshot, 30), c.expected) << c.what << " (later)";
    }
}

TEST(ThunderboltHealthTrackerTest, FlappingAdapterStaysPluggedIn) {
    ThunderboltHealthTracker tracker;
    double t = 0;
    // Stays at 0, 2 and 4, followed by drops at 1, 3 and 5.
    for (int i = 0; i < 3; ++i) {
        tracker.update(quiet({cioPort(2)}), t++);
        tracker.update(quiet({idlePort(2)}), t++);
    }
    // After the third drop the adapter is held as plugged in, so the quiet-adapter
    // timer that began with the last stay (t = 4) keeps running through the drops.
    for (; t < 9; t += 1) EXPECT_EQ(tracker.update(quiet({idlePort(2)}), t), State::ok) << "t=" << t;
    EXPECT_EQ(tracker.update(quiet({idlePort(2)}), 9), State::adapterNotResponding);
    // The drops at 1 and 3 were not held yet and reset the wait. The one at 5 is held, so the wait
    // from 4 runs out at 9.
    EXPECT_EQ(tracker.quietSince, 4.0);
    EXPECT_TRUE(tracker.modeHold.portsToReport(9));
}

// ---- ThunderboltRegistry over a fake sysfs tree ----

TEST(ThunderboltRegistryTest, IntFromRegistryValue) {
    EXPECT_EQ(intFromRegistryValue(RegistryValue(int64_t(7))), 7);
    EXPECT_EQ(intFromRegistryValue(RegistryValue(std::string(" 12\n"))), 12);
    EXPECT_EQ(intFromRegistryValue(RegistryValue(std::string("+3"))), 3);
    EXPECT_EQ(intFromRegistryValue(RegistryValue(std::string("-4"))), -4);
    // The lowest 64-bit value has no positive counterpart, so it must be parsed together with its
    // sign; the same digits without the minus overflow and are refused below.
    EXPECT_EQ(intFromRegistryValue(RegistryValue(std::string("-9223372036854775808"))), INT64_MIN);
    for (const char* bad : {"", "+", "-", "1.5", "0x10", "+-1", "9223372036854775808", "1 2"})
        EXPECT_FALSE(intFromRegistryValue(RegistryValue(std::string(bad)))) << bad;
    // A Boolean is refused, not read as 1.
    EXPECT_FALSE(intFromRegistryValue(RegistryValue(true)));
    EXPECT_FALSE(intFromRegistryValue(std::nullopt));
}

TEST(ThunderboltRegistryTest, PortNeedsUSBCAndANumber) {
    // Link widths keyed by port number; a port without an entry gets width 0, as port 5 does
    // below.
    const std::map<int, int> widths{{2, 2}};
    RegistryProperties good{{"PortTypeDescription", std::string("USB-C")}, {"PortNumber", std::string("2")},
                            {"TransportsActive", std::vector<std::string>{"CIO", "USB3"}}};
    auto port = ThunderboltRegistry::port(good, widths);
    ASSERT_TRUE(port);
    EXPECT_EQ(*port, (ThunderboltSnapshot::Port{2, {"CIO", "USB3"}, 2}));

    auto notUSBC = good;
    notUSBC["PortTypeDescription"] = std::string("MagSafe 3");
    EXPECT_FALSE(ThunderboltRegistry::port(notUSBC, widths));
    auto badNumber = good;
    badNumber["PortNumber"] = std::string("two");
    EXPECT_FALSE(ThunderboltRegistry::port(badNumber, widths));
    auto noTransports = good;
    // Transports of the wrong type read as an empty list and do not refuse the port, and the
    // number may come as an integer as well as text.
    noTransports["TransportsActive"] = std::string("CIO");
    noTransports["PortNumber"] = int64_t(5);
    EXPECT_EQ(*ThunderboltRegistry::port(noTransports, widths), (ThunderboltSnapshot::Port{5, {}, 0}));
}

TEST(ThunderboltRegistryTest, TreeDepth) {
    using S = ThunderboltRegistry::Switch;
    EXPECT_FALSE(ThunderboltRegistry::treeDepth({}));
    EXPECT_FALSE(ThunderboltRegistry::treeDepth({S{"a", 0}}));
    EXPECT_EQ(ThunderboltRegistry::treeDepth({S{"a", 1}}), 0);
    // A switch at depth 1 is level 0, so the deepest one, at 3, gives 2 although it is not last in
    // the list.
    EXPECT_EQ(ThunderboltRegistry::treeDepth({S{"a", 1}, S{"b", 3}, S{"c", 2}}), 2);
}

TEST(ThunderboltRegistryTest, SnapshotOfAFakeTree) {
    testing::TempDir dir;
    testing::FakeFileTree sys(dir.path());
    // Two USB-C ports; port 1 carries a USB4 link, port 2 a partner in the Thunderbolt alternate mode.
    sys.dir("class/typec/port0");
    sys.dir("class/typec/port1");
    sys.dir("class/typec/port2");
    // This active mode alone gives port 2 its CIO. The partner of port 0 is active too, but under
    // another svid, so that port's transports have to stay empty.
    sys.write("class/typec/port2-partner/port2-partner.0/svid", "8087");
    sys.write("class/typec/port2-partner/port2-partner.0/active", "yes");
    sys.write("class/typec/port0-partner/port0-partner.0/svid", "ff01");
    sys.write("class/typec/port0-partner/port0-partner.0/active", "yes");
    sys.write("bus/thunderbolt/devices/0-0/uevent", "DEVTYPE=thunderbolt_device");
    sys.write("bus/thunderbolt/devices/0-0/usb4_port1/link", "usb4");
    // The connector link ties a USB4 port to its USB-C port. The number in the name cannot be used
    // for that: usb4_port3 belongs to port 0.
    sys.link("bus/thunderbolt/devices/0-0/usb4_port1/connector", "class/typec/port1");
    sys.write("bus/thunderbolt/devices/0-0/usb4_port3/link", "none");
    sys.link("bus/thunderbolt/devices/0-0/usb4_port3/connector", "class/typec/port0");
    // The domain entry has another device type and must not add to the tree depth.
    sys.write("bus/thunderbolt/devices/domain0/uevent", "DEVTYPE=thunderbolt_domain");

    ThunderboltRegistry registry(dir.path());
    auto snapshot = registry.snapshot();
    ASSERT_EQ(snapshot.ports.size(), 3u);
    EXPECT_EQ(snapshot.ports[0], (ThunderboltSnapshot::Port{0, {}, 0}));
    EXPECT_EQ(snapshot.ports[1], (ThunderboltSnapshot::Port{1, {"CIO"}, 1}));
    EXPECT_EQ(snapshot.ports[2], (ThunderboltSnapshot::Port{2, {"CIO"}, 0}));
    EXPECT_EQ(snapshot.treeDepth, 0) << "only the host router";
    EXPECT_FALSE(snapshot.hasPeerLink);
    EXPECT_FALSE(snapshot.bridgeActive);
    ThunderboltHealthTracker tracker;
    EXPECT_EQ(tracker.update(snapshot, 0), State::ok);
    // Port 1 is in Thunderbolt mode and only the host router is there, so the wait that began at 0
    // is over at 5.
    EXPECT_EQ(tracker.update(registry.snapshot(), 5), State::adapterNotResponding);

    // A host-to-host link to the iMac and its thunderbolt-net interface.
    sys.write("bus/thunderbolt/devices/0-1/uevent", "DEVTYPE=thunderbolt_device");
    sys.write("bus/thunderbolt/devices/0-1.1/uevent", "DEVTYPE=thunderbolt_xdomain");
    sys.write("class/net/thunderbolt0/operstate", "down");
    snapshot = registry.snapshot();
    EXPECT_EQ(snapshot.treeDepth, 1);
    EXPECT_TRUE(snapshot.hasPeerLink);
    // The interface exists by now, but its presence is not enough while operstate says down.
    EXPECT_FALSE(registry.isBridgeLinkActive());
    sys.write("class/net/thunderbolt0/operstate", "up");
    // The same registry object sees the change, so the state is read from the files again and not
    // remembered.
    EXPECT_TRUE(registry.isBridgeLinkActive());
    EXPECT_TRUE(registry.snapshot().bridgeActive);
}

TEST(ThunderboltRegistryTest, MissingTreesReadAsAbsence) {
    testing::TempDir dir;
    ThunderboltRegistry registry(dir.path() / "nothing");
    EXPECT_EQ(registry.snapshot(), ThunderboltSnapshot{});
    // Without a tree there is no map at all, rather than an empty one.
    EXPECT_FALSE(registry.readPortLinkWidth());
}

}  // namespace
}  // namespace tarnwick
