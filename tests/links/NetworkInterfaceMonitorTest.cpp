/*
 * Drives the interface monitor with scripted input in place of the kernel. Some tests replace
 * `readInterfaces`; others pass a `System` whose `openStore` yields a fake store. The fake keeps
 * the callback it was given, so a test edits the table, fires the callback and pumps the main
 * queue to make the refresh happen. Results are read from `usbInterfaces()` and from the recorded
 * `onChange` calls. The last two tests check the static address rules and need no monitor.
 */
#include <gtest/gtest.h>

#include "links/NetworkInterfaceMonitor.hpp"
#include "platform/Environment.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using Interface = NetworkInterfaceMonitor::Interface;
using Interfaces = NetworkInterfaceMonitor::Interfaces;

// A store whose table the test writes and whose change notifications it fires.
struct FakeStore {
    // Returned anew by `links()`, so an edit is seen at the next read without opening the store
    // again.
    std::vector<InterfaceStore::Link> table;
    // Belongs to the fake and not to the handle, so a test can still fire it after the monitor has
    // dropped its store.
    std::function<void()> changed;
    int opened = 0;
    // Handles that exist now, where `opened` only grows. It is back at 0 once the monitor has
    // released its store.
    int alive = 0;

    // The name sets are copied into the predicates, but `openStore` captures `this`, so the fake
    // must outlive every monitor that may still open or read it.
    NetworkInterfaceMonitor::System system(std::set<std::string> usb = {}, std::set<std::string> wifi = {}) {
        NetworkInterfaceMonitor::System s;
        s.openStore = [this](std::function<void()> changed) -> std::unique_ptr<InterfaceStore> {
            ++opened;
            // The parameter hides the member of the same name, hence `this->`. Opening again
            // replaces the earlier callback.
            this->changed = std::move(changed);
            return std::make_unique<Handle>(*this);
        };
        s.isUSB = [usb](const std::string& name) { return usb.count(name) > 0; };
        s.isWifi = [wifi](const std::string& name) { return wifi.count(name) > 0; };
        return s;
    }

    // The object the monitor owns. It only refers back to the fake, and its lifetime is what
    // `alive` counts.
    struct Handle : InterfaceStore {
        explicit Handle(FakeStore& store) : store(store) { ++store.alive; }
        ~Handle() override { --store.alive; }
        std::vector<Link> links() override { return store.table; }
        FakeStore& store;
    };
};

// Builds an interface with the USB flag, the fourth field, set. Expected lists use it too, so they
// must name just the addresses that survive filtering.
Interface usb(std::string name, uint32_t index, std::vector<std::string> addresses, bool active = true) {
    return {std::move(name), index, active, true, std::move(addresses)};
}

// The handler captures `this`, so the recorder must stay in place for as long as the monitor may
// call it.
struct Recorder {
    std::vector<Interfaces> calls;
    std::function<void(const Interfaces&)> handler() {
        return [this](const Interfaces& list) { calls.push_back(list); };
    }
};

TEST(NetworkInterfaceMonitorTest, PublishesUsableLinkLocalUSBInterfacesInIndexOrder) {
    auto monitor = std::make_shared<NetworkInterfaceMonitor>(NetworkInterfaceMonitor::System{});
    Interfaces scripted = {
        usb("en14", 14, {"169.254.9.1"}),
        usb("en7", 7, {"169.254.0.3", "169.254.7.9"}),
        usb("en8", 8, {"192.168.1.4"}),
        {"en3", 3, true, false, {"169.254.7.9"}},  // Ethernet, not USB
        usb("en5", 5, {"169.254.7.10"}, false),     // link not active
        usb("en0", 0, {"169.254.7.11"}),            // no index
        usb("en9", 9, {"169.254.20.2", "169.254.3.1", "169.254.255.1", "junk"}),
    };
    // Captures by reference, so later edits of `scripted` are what `refresh()` reads.
    monitor->readInterfaces = [&] { return scripted; };
    Recorder recorder;
    monitor->onChange = recorder.handler();
    monitor->start();
    const Interfaces expected = {
        usb("en7", 7, {"169.254.7.9"}),
        usb("en9", 9, {"169.254.20.2", "169.254.3.1"}),
        usb("en14", 14, {"169.254.9.1"}),
    };
    EXPECT_EQ(monitor->usbInterfaces(), expected);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], expected);

    // The same list again: no call.
    std::reverse(scripted.begin(), scripted.end());
    // Only the input order differs. Sorting by index gives an equal list, and equal lists are not
    // reported.
    monitor->refresh();
    EXPECT_EQ(recorder.calls.size(), 1u);

    // A real change: called once more.
    scripted.push_back(usb("en2", 2, {"169.254.2.2"}));
    monitor->refresh();
    ASSERT_EQ(recorder.calls.size(), 2u);
    // en2 was appended last, but index 2 puts it in front.
    EXPECT_EQ(recorder.calls[1].front().name, "en2");
}

// The place that builds the monitor picks the system it watches: a scripted
// one runs under the test host like any other, the inert one does nothing.
TEST(NetworkInterfaceMonitorTest, TheSystemGivenDecidesWhatRunsUnderTheTestHost) {
    // The premise of the test: without a test host, a started monitor would prove nothing about
    // this case.
    ASSERT_TRUE(isRunningUnderTestHost());
    FakeStore store;
    store.table = {{"en7", 7, true, {"169.254.7.9"}}};
    auto monitor = std::make_shared<NetworkInterfaceMonitor>(store.system({"en7"}));
    monitor->start();
    EXPECT_TRUE(monitor->isWatching());
    EXPECT_EQ(store.opened, 1);
    ASSERT_EQ(monitor->usbInterfaces().size(), 1u);
    EXPECT_EQ(monitor->usbInterfaces()[0].name, "en7");

    auto inert = std::make_shared<NetworkInterfaceMonitor>(NetworkInterfaceMonitor::System::inert());
    inert->start();
    EXPECT_FALSE(inert->isWatching());
    EXPECT_TRUE(inert->usbInterfaces().empty());
}

// Follows one monitor through start, burst, link loss, stop, restart and destruction. `reads`
// tells refreshes apart from mere notifications: 1 after start, 2 after the burst, 3 after the
// link loss, 4 after the restart.
TEST(NetworkInterfaceMonitorTest, StoreNotificationsRefreshOnTheMainQueue) {
    auto queue = testing::mainQueue();
    FakeStore store;
    store.table = {{"lo", 1, true, {"127.0.0.1"}}};
    auto monitor = std::make_shared<NetworkInterfaceMonitor>(store.system({"en7", "usb0", "wlan0", "veth1"}, {"wlan0"}));
    // A raw pointer on purpose: a `shared_ptr` stored inside the monitor itself would keep it
    // alive, and the `reset()` at the end would not destroy it.
    monitor->readInterfaces = [raw = monitor.get()] { return raw->readSystemInterfaces(); };
    Recorder recorder;
    monitor->onChange = recorder.handler();
    int reads = 0;
    // Copied before the member is replaced, so the counting wrapper calls the old reader and not
    // itself.
    auto systemReader = monitor->readInterfaces;
    monitor->readInterfaces = [&reads, systemReader] {
        ++reads;
        return systemReader();
    };

    monitor->start();
    monitor->start();  // idempotent
    EXPECT_TRUE(monitor->isWatching());
    EXPECT_EQ(store.opened, 1);
    EXPECT_EQ(reads, 1);
    // The list was empty before the first read and is empty after it, since lo does not qualify.
    // That is no change to report.
    EXPECT_TRUE(recorder.calls.empty());

    store.table = {
        {"lo", 1, true, {"127.0.0.1"}},
        {"en7", 7, true, {"169.254.7.9"}},
        {"usb0", 4, true, {"169.254.4.4", "169.254.0.4"}},
        {"wlan0", 3, true, {"169.254.3.3"}},  // Wi-Fi
        {"veth1", 5, true, {"169.254.5.5"}},  // not a wired candidate name
        {"en8", 8, true, {}},                 // no IPv4 address
    };
    // A burst of notifications is one refresh.
    store.changed();
    store.changed();
    store.changed();
    EXPECT_EQ(reads, 1) << "nothing happens before the main queue runs";
    queue->runUntilIdle();
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(monitor->usbInterfaces(), (Interfaces{usb("usb0", 4, {"169.254.4.4"}), usb("en7", 7, {"169.254.7.9"})}));

    // The link goes down.
    store.table[1].active = false;
    // Row 1 is en7, so only usb0 remains.
    store.changed();
    queue->runUntilIdle();
    EXPECT_EQ(monitor->usbInterfaces(), (Interfaces{usb("usb0", 4, {"169.254.4.4"})}));
    EXPECT_EQ(recorder.calls.size(), 2u);

    // Stop forgets the list without telling onChange, and drops the store.
    monitor->stop();
    EXPECT_TRUE(monitor->usbInterfaces().empty());
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(store.alive, 0);
    // Calls the monitor's own reader and not the counting wrapper, so `reads` does not move.
    EXPECT_TRUE(monitor->readSystemInterfaces().empty()) << "no store, no interfaces";
    store.changed();  // a late notification from the old store
    queue->runUntilIdle();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(recorder.calls.size(), 2u);

    // A notification after the monitor is gone does nothing.
    monitor->start();
    auto late = store.changed;
    // This is the only owner, so the monitor is destroyed here and its store handle goes with it.
    monitor.reset();
    EXPECT_EQ(store.alive, 0);
    late();
    queue->runUntilIdle();
    EXPECT_EQ(reads, 4);
}

TEST(NetworkInterfaceMonitorTest, StoreThatCannotOpenLeavesTheListEmpty) {
    NetworkInterfaceMonitor::System system;
    // A null store stands for a failed open. Starting must cope with it, and the reader then has
    // nothing to read.
    system.openStore = [](std::function<void()>) { return std::unique_ptr<InterfaceStore>(); };
    auto monitor = std::make_shared<NetworkInterfaceMonitor>(system);
    monitor->readInterfaces = [raw = monitor.get()] { return raw->readSystemInterfaces(); };
    monitor->start();
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_TRUE(monitor->usbInterfaces().empty());
}

TEST(NetworkInterfaceMonitorTest, LinkLocalRules) {
    using M = NetworkInterfaceMonitor;
    EXPECT_EQ(M::firstLinkLocalAddress({"10.0.0.2", "169.254.0.1", "169.254.3.4"}), "169.254.0.1");
    EXPECT_FALSE(M::isUsableLinkLocal("169.254.0.1"));
    EXPECT_FALSE(M::isUsableLinkLocal("169.254.255.1"));
    // The edges of the strict rule: the third part runs from 1 to 254, while the last may be 0 or
    // 255.
    EXPECT_TRUE(M::isUsableLinkLocal("169.254.1.0"));
    EXPECT_TRUE(M::isUsableLinkLocal("169.254.254.255"));
    for (const char* bad : {"169.254.1", "169.254.1.1.1", "169.254..1.1", "169.254.1.256", "169.254.+1.1", "170.254.1.1", "", "x"})
        EXPECT_FALSE(M::isUsableLinkLocal(bad)) << bad;
    // The loose rule: empty parts dropped, signs allowed in the last two parts, values up to 255.
    EXPECT_EQ(M::firstLinkLocalAddress({"169.254..7.9"}), "169.254..7.9");
    EXPECT_EQ(M::firstLinkLocalAddress({"169.254.-1.+9"}), "169.254.-1.+9");
    // The first two parts must read exactly "169" and "254", so a sign or a leading zero fails
    // there.
    EXPECT_FALSE(M::firstLinkLocalAddress({"169.254.256.1", "+169.254.1.1", "169.0254.1.1", "169.254.1", "169.254.1.x"}));
    // Too large for any built-in integer: the parse must report no match, not wrap round to a
    // small value.
    EXPECT_FALSE(M::firstLinkLocalAddress({"169.254.99999999999999999999.1"}));
    EXPECT_FALSE(M::firstLinkLocalAddress({}));
}

// The cable wins wherever it stands in the list, unless its address is to be avoided. With all
// addresses avoided the first entry is returned whatever its kind, and only an empty list gives
// nothing.
TEST(NetworkInterfaceMonitorTest, PreferredLocalInterface) {
    using M = NetworkInterfaceMonitor;
    const LocalLinkInterface lan{"en0", "10.0.0.2", TransportKind::networkLink};
    const LocalLinkInterface cable{"en7", "169.254.3.4", TransportKind::usbCable};
    EXPECT_EQ(M::preferredLocalInterface({lan, cable}, {}), cable);
    EXPECT_EQ(M::preferredLocalInterface({lan, cable}, {"169.254.3.4"}), lan);
    EXPECT_EQ(M::preferredLocalInterface({lan, cable}, {"169.254.3.4", "10.0.0.2"}), lan) << "all avoided: the first";
    EXPECT_EQ(M::preferredLocalInterface({cable, lan}, {"10.0.0.2"}), cable);
    EXPECT_FALSE(M::preferredLocalInterface({}, {}));
}

}  // namespace
}  // namespace tarnwick
