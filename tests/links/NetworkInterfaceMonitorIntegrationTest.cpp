// The interface monitor against the kernel: a private network namespace with
// veth pairs added, addressed, taken down and removed while the monitor's
// rtnetlink store watches. Nothing touches the host's own namespace.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "links/NetworkInterfaceMonitor.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/NamedNetwork.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using Interfaces = NetworkInterfaceMonitor::Interfaces;

// Pumps the main queue until `done` holds or five seconds pass.
template <class Done>
bool pumpUntil(Done&& done) {
    auto queue = testing::mainQueue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        queue->runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    queue->runUntilIdle();
    return done();
}

std::vector<std::string> names(const Interfaces& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.name);
    return out;
}

TEST(NetworkInterfaceMonitorIntegrationTest, FollowsVethLinksInANamespace) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
    if (!testing::hasProgram("ip")) GTEST_SKIP() << "iproute2 (ip) is not installed";
    testing::NamedNetwork ns("twmon");
    if (!ns.make()) GTEST_SKIP() << "cannot make a network namespace here (ip netns add failed)";

    // The veth ends stand in for USB network interfaces: "en…" names count as USB.
    auto system = NetworkInterfaceMonitor::System::onLinux();
    system.isUSB = [](const std::string& name) { return name.rfind("en", 0) == 0; };
    system.isWifi = [](const std::string&) { return false; };
    auto monitor = std::make_shared<NetworkInterfaceMonitor>(system);
    int reads = 0;
    monitor->readInterfaces = [&reads, raw = monitor.get()] {
        ++reads;
        return raw->readSystemInterfaces();
    };
    std::vector<Interfaces> calls;
    monitor->onChange = [&](const Interfaces& list) { calls.push_back(list); };

    ASSERT_TRUE(ns.inside([&] { monitor->start(); }));
    ASSERT_TRUE(monitor->isWatching()) << "the rtnetlink store did not open";
    EXPECT_TRUE(monitor->usbInterfaces().empty());

    ASSERT_TRUE(ns.ip("link add entw0 type veth peer name entw1"));
    ASSERT_TRUE(ns.ip("link add vtw0 type veth peer name vtw1"));
    for (const char* add : {"169.254.7.9/16 dev entw0", "169.254.0.3/16 dev entw0", "169.254.8.8/16 dev entw1",
                            "169.254.9.9/16 dev vtw0"})
        ASSERT_TRUE(ns.ip(std::string("addr add ") + add));
    for (const char* link : {"entw0", "entw1", "vtw0", "vtw1"}) ASSERT_TRUE(ns.ip(std::string("link set ") + link + " up"));

    ASSERT_TRUE(pumpUntil([&] { return monitor->usbInterfaces().size() == 2; }))
        << "published: " << ::testing::PrintToString(names(monitor->usbInterfaces()));
    const auto list = monitor->usbInterfaces();
    EXPECT_LT(list[0].index, list[1].index) << "ordered by index";
    for (const auto& i : list) {
        EXPECT_TRUE(i.active);
        if (i.name == "entw0") EXPECT_EQ(i.addresses, std::vector<std::string>{"169.254.7.9"});
        else EXPECT_EQ(i.addresses, std::vector<std::string>{"169.254.8.8"});
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), list);

    // A change that leaves the list as it is: the monitor reads again but stays quiet.
    const size_t callsBefore = calls.size();
    const int readsBefore = reads;
    ASSERT_TRUE(ns.ip("addr add 10.9.9.1/24 dev entw0"));
    ASSERT_TRUE(pumpUntil([&] { return reads > readsBefore; }));
    EXPECT_EQ(calls.size(), callsBefore);

    // One end down: its peer loses carrier, so both leave the list.
    ASSERT_TRUE(ns.ip("link set entw1 down"));
    ASSERT_TRUE(pumpUntil([&] { return monitor->usbInterfaces().empty(); }))
        << "published: " << ::testing::PrintToString(names(monitor->usbInterfaces()));
    EXPECT_TRUE(calls.back().empty());

    ASSERT_TRUE(ns.ip("link set entw1 up"));
    ASSERT_TRUE(pumpUntil([&] { return monitor->usbInterfaces().size() == 2; }));

    // Removing the pair removes both ends.
    ASSERT_TRUE(ns.ip("link del entw0"));
    ASSERT_TRUE(pumpUntil([&] { return monitor->usbInterfaces().empty(); }));

    monitor->stop();
    EXPECT_FALSE(monitor->isWatching());
}

}  // namespace
}  // namespace tarnwick
