// The VPN monitor asks NetworkManager over D-Bus: here a private bus
// (dbus-daemon started by the test) carries a small stand-in service with
// NetworkManager's object paths and the active-connection properties it reads.

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "links/VPNMonitor.hpp"
#include "platform/Environment.hpp"
#include "tests/support/FakeBusService.hpp"
#include "tests/support/NamedNetwork.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

struct ActiveConnection {
    std::string type, id, uuid;
    uint32_t state;
};

// The stand-in service: the manager's ActiveConnections and one object per connection.
class FakeNetworkManager {
public:
    // The service receives pointers to this object and into its vector, so neither may move, and
    // the vector may not grow, while the service is running.
    FakeNetworkManager(const std::string& address, std::vector<ActiveConnection> connections)
        : connections_(std::move(connections)), service_(address, "org.freedesktop.NetworkManager", objects()) {}
    bool ready() const { return service_.ready(); }

private:
    // Answers a read of ActiveConnections with an array of object paths. The first negative result
    // ends the loop and goes back to sd-bus as the error; with no connections the array is valid
    // and empty.
    static int activeConnections(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeNetworkManager*>(userdata);
        int r = sd_bus_message_open_container(reply, 'a', "o");
        // Paths count from 1, and objects() must number them the same way, or a path listed here
        // would lead to no object.
        for (size_t i = 0; r >= 0 && i < self->connections_.size(); ++i)
            r = sd_bus_message_append(reply, "o", ("/org/freedesktop/NetworkManager/ActiveConnection/" + std::to_string(i + 1)).c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    // Serves three properties with one getter, which picks the field by the property's name.
    // Whatever is neither Type nor Id yields the uuid, so another text property in the table would
    // need its own branch here.
    static int textProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* c = static_cast<ActiveConnection*>(userdata);
        const std::string& value = std::string(property) == "Type" ? c->type : std::string(property) == "Id" ? c->id : c->uuid;
        return sd_bus_message_append(reply, "s", value.c_str());
    }
    static int stateProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        // The "u" format reads a 32-bit unsigned value from the variable arguments, which the
        // field's type has to match.
        return sd_bus_message_append(reply, "u", static_cast<ActiveConnection*>(userdata)->state);
    }
    static const sd_bus_vtable* managerTable() {
        // Static, because sd-bus goes on using the table after the object has been registered.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("ActiveConnections", "ao", activeConnections, 0, 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }
    static const sd_bus_vtable* activeTable() {
        // The signature beside each name must agree with what its getter appends: "s" for the
        // texts and "u" for the state.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Type", "s", textProperty, 0, 0),
            SD_BUS_PROPERTY("Id", "s", textProperty, 0, 0),
            SD_BUS_PROPERTY("Uuid", "s", textProperty, 0, 0),
            SD_BUS_PROPERTY("State", "u", stateProperty, 0, 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    // Builds the object list while the constructor is still initialising members, so it may use
    // connections_ but not service_.
    std::vector<testing::FakeBusService::Object> objects() {
        std::vector<testing::FakeBusService::Object> list{
            {"/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", managerTable(), this}};
        for (size_t i = 0; i < connections_.size(); ++i) {
            // The user data differs by table: the manager's getter casts it back to
            // FakeNetworkManager, these getters cast it back to ActiveConnection. Mixing them up
            // would read the wrong type.
            list.push_back({"/org/freedesktop/NetworkManager/ActiveConnection/" + std::to_string(i + 1),
                            "org.freedesktop.NetworkManager.Connection.Active", activeTable(), &connections_[i]});
        }
        return list;
    }

    // Must stay declared above service_. Members are initialised in this order, and objects()
    // takes the addresses of these elements for the service.
    std::vector<ActiveConnection> connections_;
    // As the last member it is destroyed first, while the connections its callbacks point to still
    // exist.
    testing::FakeBusService service_;
};

TEST(VPNMonitorIntegrationTest, ActiveVPNConnectionsFromNetworkManager) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";

    VPNMonitor::System::LinuxRoots roots;
    // Sends the Linux reader to the private bus, so the machine's own NetworkManager has no part
    // in the result.
    roots.busAddress = bus.address();
    auto system = VPNMonitor::System::onLinux(roots);
    {
        FakeNetworkManager manager(bus.address(), {});
        ASSERT_TRUE(manager.ready());
        auto records = system.vpnServices();
        // A manager without connections gives an empty list, which is different from no answer at
        // all.
        ASSERT_TRUE(records);
        EXPECT_TRUE(records->empty());
    }

    FakeNetworkManager manager(bus.address(), {
                                                  {"802-3-ethernet", "Wired connection 1", "u-eth", 2},
                                                  {"vpn", "Office", "u-office", 4},
                                                  {"wireguard", "Proton VPN NL-FREE#1", "u-proton", 2},
                                              });
    ASSERT_TRUE(manager.ready());
    auto records = system.vpnServices();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u) << "only VPN and WireGuard connections";
    EXPECT_EQ((*records)[0].serviceID, "u-office");
    EXPECT_EQ((*records)[0].userDefinedName, "Office");
    // NetworkManager's 4 has to arrive as 0, the value that isServiceConnected takes for not
    // connected.
    EXPECT_EQ((*records)[0].vpnState, VPNMonitor::ServiceVPNState{0}) << "deactivated";
    EXPECT_EQ((*records)[1].subType, "wireguard");
    EXPECT_EQ((*records)[1].vpnState, VPNMonitor::ServiceVPNState{2});

    // The monitor takes the first connected one: the WireGuard tunnel, which names Proton VPN.
    system.networkServices = [] { return std::optional<std::vector<VPNMonitor::NetworkService>>(); };
    system.runningApplications = [] { return std::vector<VPNMonitor::RunningApplication>{}; };
    VPNMonitor monitor(system);
    // The constructor has already run a detection, with no refresh needed. Office is passed over
    // as deactivated, and the tunnel's longer name is reduced to the product's display name.
    EXPECT_EQ(monitor.connectedVPN.get(),
              (DetectedVPN{KnownVPN::protonVPN, "Proton VPN", "wireguard", "ch.protonvpn.mac", "sender.vpn.protonvpn"}));
}

TEST(VPNMonitorIntegrationTest, NoNetworkManagerOnTheBusReadsAsUnavailable) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    VPNMonitor::System::LinuxRoots roots;
    roots.busAddress = bus.address();
    // With nobody owning the name on the bus, the reader returns no value instead of an empty
    // list.
    EXPECT_FALSE(VPNMonitor::System::onLinux(roots).vpnServices());
}

// Whether the real system or the inert one runs is decided where the
// monitor is built, not inside the Linux system: under the test host the
// Linux system still asks the system bus.
TEST(VPNMonitorIntegrationTest, TheLinuxSystemAsksTheSystemBusEvenUnderTheTestHost) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    FakeNetworkManager manager(bus.address(), {{"vpn", "Office", "u-office", 2}});
    ASSERT_TRUE(manager.ready());
    const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The text is copied, because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    // Both systems are asked while the variable points to the private bus. The assertions wait
    // until it is restored, since a failing ASSERT leaves the function at once and would leave the
    // changed address to later tests.
    auto live = VPNMonitor::System::onLinux().vpnServices();
    auto inert = VPNMonitor::System::inert().vpnServices();
    if (saved) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    ASSERT_TRUE(live);
    ASSERT_EQ(live->size(), 1u);
    EXPECT_EQ((*live)[0].serviceID, "u-office");
    EXPECT_FALSE(inert) << "the stand-in asks no bus it was not given";
}

// Set by the tunnel test for the copy of the program it starts, and read by the phase below to
// know that it runs inside the prepared network.
constexpr const char* kTunnelPhase = "TARNWICK_VPN_TUNNEL_PHASE";

// Another program makes a tunnel named like an IPsec VPN, with an address,
// while the tests run (here in a network of this test's own, whose interfaces
// the phase sees, so that no test beside this one meets it): the Linux readers
// name it as the VPN in use, the stand-in that test hosts get does not.
TEST(VPNMonitorIntegrationTest, ATunnelAnotherProgramMakesIsNoVPNOfTheStandIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (!testing::hasProgram("ip")) GTEST_SKIP() << "the ip tool (iproute2) is missing";
    testing::NamedNetwork network("tk-vpn");
    if (!network.make()) GTEST_SKIP() << "cannot make a network namespace here";
    if (!network.ip("tuntap add dev ipsec0 mode tun")) GTEST_SKIP() << "cannot make a tun device here";
    // From here on a failure counts against the test: the machine has shown that it can make the
    // namespace and the device.
    ASSERT_TRUE(network.ip("addr add 10.77.0.2/24 dev ipsec0"));
    ASSERT_TRUE(network.ip("link set ipsec0 up"));
    std::error_code ec;
    // The path of the running test program, so that the child is the same binary.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    // "ip netns exec" runs the program in the new network and mounts a matching /sys, which is
    // where the interface reader looks. The filter limits the child to the one phase, and stderr
    // joins the output for the failure message.
    const std::string output = testing::commandOutput(std::string(kTunnelPhase) + "=1 ip netns exec " + network.name() + " '" +
                                                      self.string() +
                                                      "' --gtest_filter=VPNMonitorIntegrationPhase.tunnelOfAnotherProgram 2>&1");
    // Looks for the phase's own OK line. A phase that was skipped or filtered out prints no such
    // line and so does not pass for a success.
    EXPECT_NE(output.find("[       OK ] VPNMonitorIntegrationPhase.tunnelOfAnotherProgram"), std::string::npos) << output;
}

// Belongs to the test above and skips itself in an ordinary run, where no prepared tunnel exists.
TEST(VPNMonitorIntegrationPhase, tunnelOfAnotherProgram) {
    if (Environment::get(kTunnelPhase) != std::optional<std::string>("1")) GTEST_SKIP() << "a phase of the tunnel test";
    auto onLinux = VPNMonitor::System::onLinux();
    // A network namespace separates interfaces but not socket files, so the system bus could still
    // be reached from here.
    onLinux.vpnServices = [] { return std::optional<std::vector<VPNMonitor::VPNServiceRecord>>(); };  // not this machine's NetworkManager
    const VPNMonitor machine(onLinux);
    ASSERT_TRUE(machine.connectedVPN.get()) << "the Linux readers see the tunnel";
    EXPECT_EQ(machine.connectedVPN.get()->kind, KnownVPN::macOSBuiltInVPN);
    EXPECT_TRUE(VPNMonitor(VPNMonitor::System::inert()).noVPNDetected()) << "the stand-in reads nothing of the machine";
}

}  // namespace
}  // namespace tarnwick
