/*
 * Drives the two DNS-SD consumers with a scripted responder and checks results right after each
 * event, without pumping a queue. ReceiverDiscovery turns the events into a published, sorted list
 * of receivers; CableReceiverDiscovery turns them into peers on given interfaces, reported through
 * onChange. A service is first announced, then answered, and its host may then gain or lose
 * addresses, so the order of the calls is part of every case. The fake's open browses, resolves
 * and lookups are checked too, as they show what was given up.
 */
#include <gtest/gtest.h>

#include "discovery/AvahiDnsSd.hpp"
#include "discovery/CableReceiverDiscovery.hpp"
#include "discovery/ReceiverDiscovery.hpp"
#include "discovery/TxtRecord.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "tests/discovery/FakeDnsSd.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Builds a successful answer with a fixed port. The tests use a default-constructed ResolveEvent
// for a failed one.
DnsSd::ResolveEvent resolved(const std::string& host, std::map<std::string, std::string> txt, std::vector<SocketAddress> a,
                             uint32_t interfaceIndex = 0) {
    DnsSd::ResolveEvent e;
    e.ok = true;
    e.interfaceIndex = interfaceIndex;
    e.hostTarget = host;
    e.port = 7000;
    e.txt = makeTxtRecord(txt);
    e.addresses = std::move(a);
    return e;
}

// Keeps the order of the list, so comparing the result also checks the sorting.
std::vector<std::string> names(const std::vector<DiscoveredReceiver>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.receiverName);
    return out;
}

}  // namespace

TEST(ReceiverDiscovery, CountsEachServiceKeyOnceAndFollowsTxtAndAddresses) {
    auto dns = std::make_shared<FakeDnsSd>();
    auto discovery = ReceiverDiscovery::make(dns, {"_tarnwick._tcp"});
    int publications = 0;
    auto sub = discovery->receivers.subscribe([&](const auto&) { ++publications; });

    dns->announce(true, "Den", "_tarnwick._tcp.");
    dns->answer("Den", resolved("den.local", {{"name", "Den"}, {"displayUUID", "U1"}}, {ipv4(10, 0, 0, 2)}));
    ASSERT_EQ(names(discovery->receivers.get()), std::vector<std::string>{"Den"});
    // The host's other address arrives through the address lookup.
    dns->address("den.local", {true, 3, ipv4(169, 254, 1, 2)});
    EXPECT_EQ(discovery->receivers.get()[0].address(TransportKind::thunderboltBridge), "169.254.1.2");
    // A TXT change republishes with the new name, sorted.
    dns->announce(true, "Attic", "_tarnwick._tcp.");
    dns->answer("Attic", resolved("attic.local", {{"name", "Attic"}}, {ipv4(10, 0, 0, 3)}));
    dns->answer("Den", resolved("den.local", {{"name", "Basement"}}, {ipv4(10, 0, 0, 2)}));
    EXPECT_EQ(names(discovery->receivers.get()), (std::vector<std::string>{"Attic", "Basement"}));

    // Two spellings of the type are one key: finding it again and removing it once drops it.
    dns->announce(true, "Den", "_TARNWICK._tcp");
    dns->announce(false, "Den", "_tarnwick._tcp.");
    EXPECT_EQ(names(discovery->receivers.get()), std::vector<std::string>{"Attic"});
    // Only a lower bound: the test requires that changes are published, not how many publications
    // a change takes.
    EXPECT_GT(publications, 4);
}

TEST(ReceiverDiscovery, TwoTypesHoldANameFailuresAndRestart) {
    auto dns = std::make_shared<FakeDnsSd>();
    // The same service name can be announced under both types. The record must stay until the last
    // type holding it is withdrawn.
    auto discovery = ReceiverDiscovery::make(dns, {"_tarnwick._tcp", "_tarnwick-alt._tcp"});
    dns->announce(true, "Den", "_tarnwick._tcp");
    dns->announce(true, "Den", "_tarnwick-alt._tcp");
    dns->answer("Den", resolved("den.local", {}, {ipv4(10, 0, 0, 2)}));
    dns->announce(false, "Den", "_tarnwick-alt._tcp");
    EXPECT_EQ(discovery->receivers.get().size(), 1u);  // still held by the other type

    // A failure after an address keeps the record; one before any forgets the service.
    dns->answer("Den", DnsSd::ResolveEvent{});
    EXPECT_EQ(discovery->receivers.get().size(), 1u);
    dns->announce(true, "Ghost", "_tarnwick._tcp");
    dns->answer("Ghost", DnsSd::ResolveEvent{});
    // The resolve has been ended as well, so a service that failed before it had an address costs
    // nothing further.
    EXPECT_EQ(dns->resolveCount("Ghost"), 0u);
    EXPECT_EQ(discovery->receivers.get().size(), 1u);

    // After a restart the list keeps its records until services come back.
    discovery->restart();
    // The restart ended the resolve, yet the record stays, so the list does not go empty while
    // services are being found again.
    EXPECT_EQ(dns->resolveCount("Den"), 0u);
    EXPECT_EQ(discovery->receivers.get().size(), 1u);
    dns->announce(true, "Den", "_tarnwick._tcp");
    dns->answer("Den", resolved("den.local", {{"name", "Den Two"}}, {ipv4(10, 0, 0, 2)}));
    // The returning service replaces the record kept from before the restart instead of adding a
    // second one.
    EXPECT_EQ(names(discovery->receivers.get()), std::vector<std::string>{"Den Two"});
}

TEST(CableReceiverDiscovery, OnePeerPerInterfaceSortedAndIPv4Only) {
    auto dns = std::make_shared<FakeDnsSd>();
    auto cable = CableReceiverDiscovery::make(dns);
    std::vector<std::vector<AutoConnectLookup::Peer>> reports;
    cable->onChange = [&](const auto& peers) { reports.push_back(peers); };
    // Without DNS-SD (what the app's factory gives under a test host) it is inert.
    EXPECT_EQ(systemDnsSd(MainQueue::get()), nullptr);
    auto inert = CableReceiverDiscovery::make(systemDnsSd(MainQueue::get()));
    // A null DnsSd is accepted, and starting on it must do nothing rather than crash.
    inert->start({4, 7});

    cable->start({0, 7, 4});
    // Three interfaces were given but only 7 and 4 are browsed; index 0 is left out.
    ASSERT_EQ(dns->browses.size(), 2u);

    dns->announce(true, "Zed", "_tarnwick._tcp.", 7);
    dns->announce(true, "Den", "_tarnwick._tcp.", 4);
    dns->announce(true, "Den", "_tarnwick._tcp.", 7);
    EXPECT_TRUE(reports.empty());  // nothing until addresses are known
    // The computer name has spaces around it on purpose: the peer expected below carries "Den
    // iMac", trimmed.
    dns->answer("Den", resolved("den.local", {{"computer", " Den iMac "}}, {}, 4), 4);
    dns->answer("Den", resolved("den.local", {}, {}, 7), 7);
    dns->answer("Zed", resolved("zed.local", {}, {}, 4), 7);  // another interface: no lookup
    EXPECT_EQ(dns->lookups.size(), 2u);
    // The same host name is looked up on two interfaces, and the index in the event decides which
    // peer gets the address.
    dns->address("den.local", {true, 4, ipv4(169, 254, 0, 9)});
    dns->address("den.local", {true, 7, ipv4(10, 9, 0, 2)});
    dns->address("den.local", {true, 7, SocketAddress{10, Bytes(16, 1)}});  // IPv6: never a peer
    ASSERT_FALSE(reports.empty());
    auto peers = reports.back();
    ASSERT_EQ(peers.size(), 2u);
    // Both peers are called "Den" and the one on interface 7 comes first, so a tie on the name is
    // not settled by the lower interface number. Its TXT record had no computer name, hence the
    // nullopt.
    EXPECT_EQ(peers[0], (AutoConnectLookup::Peer{"Den", std::nullopt, "10.9.0.2", 7}));
    EXPECT_EQ(peers[1], (AutoConnectLookup::Peer{"Den", std::string("Den iMac"), "169.254.0.9", 4}));

    // The false withdraws the address. It was the only IPv4 address on interface 7, so the peer
    // goes with it although its service is still announced.
    dns->address("den.local", {false, 7, ipv4(10, 9, 0, 2)});
    EXPECT_EQ(reports.back().size(), 1u);
    dns->announce(false, "Den", "_tarnwick._tcp.", 4);
    EXPECT_TRUE(reports.back().empty());
    // Noted before stopping, because stop must clean up without a last report of an empty list.
    size_t count = reports.size();
    cable->stop();
    EXPECT_EQ(reports.size(), count);  // stopping tells nobody
    EXPECT_TRUE(dns->browses.empty() && dns->resolves.empty() && dns->lookups.empty());
}

TEST(ReceiverDiscovery, KeepsABoundedNumberOfServicesPerInterface) {
    auto dns = std::make_shared<FakeDnsSd>();
    auto discovery = ReceiverDiscovery::make(dns, {"_tarnwick._tcp"});
    // A flood of announcements on interface 4.
    for (size_t i = 0; i < kMaxServicesPerInterface + 40; ++i)
        dns->announce(true, "flood" + std::to_string(i), "_tarnwick._tcp.", 4);
    size_t resolving = 0;
    for (size_t i = 0; i < kMaxServicesPerInterface + 40; ++i) resolving += dns->resolveCount("flood" + std::to_string(i));
    // 40 more services were announced than the limit allows, and exactly those 40 get no resolve.
    EXPECT_EQ(resolving, kMaxServicesPerInterface);
    // Another interface still has room, and one that goes makes room again.
    dns->announce(true, "Den", "_tarnwick._tcp.", 5);
    // The limit is counted for each interface, so a flood on interface 4 cannot shut out a
    // receiver on interface 5.
    EXPECT_EQ(dns->resolveCount("Den"), 1u);
    dns->announce(true, "late", "_tarnwick._tcp.", 4);
    EXPECT_EQ(dns->resolveCount("late"), 0u);
    // The first service announced holds one of the places, so withdrawing it frees one. The
    // refused service is then announced again to take it.
    dns->announce(false, "flood0", "_tarnwick._tcp.", 4);
    dns->announce(true, "late", "_tarnwick._tcp.", 4);
    EXPECT_EQ(dns->resolveCount("late"), 1u);
}

TEST(ReceiverDiscovery, ListStaysSortedAsRecordsComeChangeAndGo) {
    auto dns = std::make_shared<FakeDnsSd>();
    auto discovery = ReceiverDiscovery::make(dns, {"_tarnwick._tcp"});
    // Names that sort differently before and after normalisation, and ties on the name.
    const std::vector<std::string> shown = {"Zed", "alpha", "e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "Den", "Den", "Attic"};
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::string service = "svc" + std::to_string(i);
        dns->announce(true, service, "_tarnwick._tcp.");
        // Stepping by 3 through 7 names gives each service a different entry as its computer name.
        // The two called "Den" (i = 4 and 5) get shown[5] = "Den" and shown[1] = "alpha", so the
        // name alone does not separate them but the computer name does. The last part of the
        // address falls from 20 to 14, against the order of arrival.
        dns->answer(service, resolved("h" + std::to_string(i) + ".local",
                                      {{"name", shown[i]}, {"computer", shown[(i * 3) % shown.size()]}},
                                      {ipv4(10, 0, 0, static_cast<uint8_t>(20 - i))}));
    }
    auto expectSorted = [&](const char* when) {
        auto list = discovery->receivers.get();
        auto sorted = list;
        // A stable sort leaves a list that is already in order unchanged, ties included, so any
        // difference means the published list was out of order.
        std::stable_sort(sorted.begin(), sorted.end(), receiverSortOrder);
        EXPECT_EQ(list, sorted) << when;
    };
    expectSorted("after the first answers");
    EXPECT_EQ(discovery->receivers.get().size(), shown.size());
    // Host and address stay the same; only the texts change, so the existing record has to move to
    // its new place.
    dns->answer("svc0", resolved("h0.local", {{"name", "Aardvark"}, {"computer", "Aardvark"}}, {ipv4(10, 0, 0, 20)}));
    expectSorted("after a rename");
    dns->announce(false, "svc3", "_tarnwick._tcp.");
    expectSorted("after a removal");
    EXPECT_EQ(discovery->receivers.get().size(), shown.size() - 1);
}
