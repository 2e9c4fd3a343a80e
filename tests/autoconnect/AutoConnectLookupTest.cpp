// Where a lookup dials: the target choice over Bonjour peers and the cable
// addresses, the direct Thunderbolt dial, the USB standby, the pair records and
// the direct USB probe.

#include <gtest/gtest.h>

#include "autoconnect/AutoConnectLookup.hpp"

namespace tarnwick {
namespace {

using namespace AutoConnectLookup;

// Interface index 7 plays the Thunderbolt bridge and 9 the USB cable throughout these tests. A
// peer carries one of them as its fourth field and the address maps use it as their key, so that
// index is what ties a peer's address to the local address it is dialled from.
constexpr uint32_t kBridge = 7, kUSB = 9;
const AddressMap kBridgeAddresses = {{kBridge, {"169.254.10.1"}}};
const AddressMap kUSBAddresses = {{kUSB, {"169.254.20.1"}}};

// Both helpers default to the service "iMac", so tbPeer() and usbPeer() are one computer answering
// on two cables. Passing another name gives a second computer at the same address, which is how
// the tests tell matching by service from matching by address.
Peer tbPeer(std::string name = "iMac") { return {std::move(name), std::nullopt, "169.254.10.2", kBridge}; }
Peer usbPeer(std::string name = "iMac") { return {std::move(name), std::nullopt, "169.254.20.2", kUSB}; }

// A selection reads "service|address". The address is the bridge's here whatever the test wants,
// so a USB result shows that the service name did the matching.
Lookup wanting(std::string service) {
    Lookup l;
    l.selectedReceiverID = service + "|169.254.10.2";
    return l;
}

TEST(AutoConnectLookup, WantedServiceKey) {
    struct Case {
        const char* name;
        Lookup lookup;
        std::optional<std::string> wanted;
    };
    // The text before the bar has the shape of a UUID, which names a receiver and no Bonjour
    // service, so no key may come out of it.
    Lookup uuidSelected;
    uuidSelected.selectedReceiverID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0|169.254.1.1";
    Lookup placeholderSaved = uuidSelected;
    // The saved service is only the UUID written as a service name. It has to be passed over,
    // otherwise the lookup would wait for a service nobody announces; the identity
    // "service:Studio" then supplies the key.
    placeholderSaved.saved = {{"service", "service:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}};
    placeholderSaved.identity = "service:Studio";
    Lookup savedService;
    savedService.saved = {{"service", "service:Desk"}};
    Lookup computerIdentity;
    // An identity helps only when it is of the "service:" kind. "computer:Desk" must not be turned
    // into "service:Desk".
    computerIdentity.identity = "computer:Desk";
    const std::vector<Case> cases = {
        {"selected service, short form", wanting("Studio.local."), "service:Studio"},
        {"a UUID selection is no service", uuidSelected, std::nullopt},
        {"placeholder skipped for the identity", placeholderSaved, "service:Studio"},
        {"saved service", savedService, "service:Desk"},
        {"identity of another kind", computerIdentity, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lookup.wantedServiceKey(), c.wanted) << c.name;
    Lookup l = wanting("Studio");
    // The summary gives the number of pins and not their content, so this pair shows up only as "1
    // pin(s)".
    l.pins = {{"a", "b"}};
    EXPECT_EQ(l.summary(), "receiver , selected 'Studio|169.254.10.2', wants service:Studio / -, 1 pin(s)");
}

TEST(AutoConnectLookup, ThunderboltWinsUnlessUSBIsPreferred) {
    const Lookup l = wanting("iMac");
    // The USB peer stands first, so the bridge result below cannot come from list order.
    const std::vector<Peer> peers = {usbPeer(), tbPeer()};
    auto tb = l.chooseTarget(peers, kBridgeAddresses, kUSBAddresses, {}, false, 0);
    ASSERT_TRUE(tb);
    // With no pin for this service, the target's identity falls back to the service key,
    // "service:iMac", next to the plain service name "iMac".
    EXPECT_EQ(*tb, (Target{"169.254.10.2", "169.254.10.1", TransportKind::thunderboltBridge, "iMac", "service:iMac", false}));
    auto viaUSB = l.chooseTarget(peers, kBridgeAddresses, kUSBAddresses, {}, true, 0);
    ASSERT_TRUE(viaUSB);
    EXPECT_EQ(viaUSB->transport, TransportKind::usbCable);
    EXPECT_EQ(viaUSB->local, "169.254.20.1");
}

TEST(AutoConnectLookup, PreferredUSBWaitsThreeSecondsForItsAnswer) {
    const Lookup l = wanting("iMac");
    // Only the bridge has answered while USB is preferred. At 2.9 s the lookup still holds out for
    // USB and returns nothing; at exactly 3.0 s it settles for the bridge, so the limit is
    // inclusive.
    EXPECT_FALSE(l.chooseTarget({tbPeer()}, kBridgeAddresses, kUSBAddresses, {}, true, 2.9));
    auto late = l.chooseTarget({tbPeer()}, kBridgeAddresses, kUSBAddresses, {}, true, 3.0);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->transport, TransportKind::thunderboltBridge);
}

TEST(AutoConnectLookup, FallbackOnlyAfterThreeSeconds) {
    // With no peers passed in, a target can come only from the lookup's own receiver and local
    // address. That is why the expected target has neither a service name nor an identity.
    Lookup l;
    l.receiver = "169.254.10.2";
    l.local = "169.254.10.1";
    EXPECT_FALSE(l.chooseTarget({}, kBridgeAddresses, kUSBAddresses, {}, false, 1));
    auto t = l.chooseTarget({}, kBridgeAddresses, kUSBAddresses, {}, false, 3);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (Target{"169.254.10.2", "169.254.10.1", TransportKind::thunderboltBridge, std::nullopt, std::nullopt, false}));
    // a saved record with a transport text of no known kind takes the local's kind
    Lookup saved;
    saved.saved = {{"receiver", "169.254.20.2"}, {"local", "169.254.20.1"}, {"transport", "carrierPigeon"}};
    auto s = saved.chooseTarget({}, kBridgeAddresses, kUSBAddresses, {}, false, 3);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->transport, TransportKind::usbCable);
}

TEST(AutoConnectLookup, IdentityPinnedUnderTwoServicesTakesNothing) {
    Lookup l;
    l.receiver = "169.254.10.2";
    l.local = "169.254.10.1";
    l.identity = "uuid:A";
    // One identity pinned under two services cannot say which of the two answering peers is meant.
    // The 3.0 s round matters as well: receiver and local address would do for the timed fallback,
    // and the ambiguity has to block that too.
    l.pins = {{"service:iMac", "uuid:A"}, {"service:Other", "uuid:A"}};
    for (double elapsed : {0.0, 3.0})
        EXPECT_FALSE(l.chooseTarget({tbPeer(), tbPeer("Other")}, kBridgeAddresses, {}, {}, false, elapsed)) << elapsed;
}

TEST(AutoConnectLookup, CandidatesOfTwoServicesTakeNothing) {
    Lookup l;
    l.receiver = "169.254.10.2";
    l.local = "169.254.10.1";
    l.identity = "uuid:A";
    // The two pins reach the peers by different routes: the first through the computer name
    // "Desk", the second through the address 169.254.10.3. Both peers therefore become candidates
    // for uuid:A although their service names differ.
    l.pins = {{"computer:Desk", "uuid:A"}, {"address:169.254.10.3", "uuid:A"}};
    Peer one{"iMac", "Desk", "169.254.10.2", kBridge};
    Peer two{"Other", std::nullopt, "169.254.10.3", kBridge};
    EXPECT_FALSE(l.chooseTarget({one, two}, kBridgeAddresses, {}, {}, false, 0));
    EXPECT_FALSE(l.chooseTarget({one, two}, kBridgeAddresses, {}, {}, false, 3));
    // Alone, the first peer is no longer ambiguous, and the target carries the pinned uuid:A
    // instead of a key made from the service name.
    auto single = l.chooseTarget({one}, kBridgeAddresses, {}, {}, false, 0);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->identity, "uuid:A");
}

TEST(AutoConnectLookup, DirectThunderboltTarget) {
    Lookup l = wanting("iMac");
    // The saved identity agrees with the wanted service, and the saved local address is on the
    // bridge in the map passed below. The refusals further down each break one such condition.
    l.saved = {{"receiver", "169.254.10.2"}, {"local", "169.254.10.1"}, {"transport", "thunderboltBridge"},
               {"identity", "service:iMac"}};
    auto t = l.directThunderboltTarget({}, kBridgeAddresses, kUSBAddresses);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->direct);
    EXPECT_EQ(t->identity, "service:iMac");
    // Nobody has announced a service yet, so the target has no name to report, only the saved
    // identity.
    EXPECT_FALSE(t->serviceName);
    // another iMac answering at that address refuses the dial
    EXPECT_FALSE(l.directThunderboltTarget({tbPeer("Other")}, kBridgeAddresses, kUSBAddresses));
    // a local address that is not on the bridge
    EXPECT_FALSE(l.directThunderboltTarget({}, {}, kUSBAddresses));
}

TEST(AutoConnectLookup, USBStandbyAndPairRecords) {
    const Lookup l = wanting("iMac");
    // "Other" sits on the USB cable beside the iMac, so the standby has to be found with a foreign
    // peer present.
    const std::vector<Peer> peers = {tbPeer(), usbPeer(), usbPeer("Other")};
    auto tb = l.chooseTarget(peers, kBridgeAddresses, kUSBAddresses, {}, false, 0);
    ASSERT_TRUE(tb);
    auto standby = l.usbStandbyTarget(*tb, peers, kUSBAddresses);
    ASSERT_TRUE(standby);
    EXPECT_EQ(standby->receiver, "169.254.20.2");
    EXPECT_EQ(standby->transport, TransportKind::usbCable);

    // The new record is laid over the current one: a key the pairing knows nothing about, such as
    // wakeOnConnect, has to survive.
    Record current = {{"wakeOnConnect", "1"}};
    auto record = l.thunderboltPairRecord(peers, kBridgeAddresses, kUSBAddresses, {}, current);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (Record{{"wakeOnConnect", "1"}, {"receiver", "169.254.10.2"}, {"local", "169.254.10.1"},
                               {"transport", "thunderboltBridge"}, {"service", "service:iMac"},
                               {"identity", "service:iMac"}}));
    EXPECT_FALSE(l.thunderboltPairRecord(peers, kBridgeAddresses, kUSBAddresses, {}, *record));  // unchanged
}

TEST(AutoConnectLookup, DirectUSBProbe) {
    const Target target{"169.254.20.2", "169.254.20.1", TransportKind::usbCable, std::nullopt, std::nullopt, false};
    const std::vector<USBInterface> one = {{kUSB, true, {"169.254.20.1"}}};
    struct Case {
        const char* name;
        std::vector<USBInterface> interfaces;
        bool thunderboltUp;
        std::vector<Peer> peers;
        bool started;
    };
    // The first row is the one that dials. Each later row changes a single argument of it, so a
    // refusal can be traced to that one condition.
    const std::vector<Case> cases = {
        {"the address came before Bonjour", one, false, {}, true},
        {"Thunderbolt is up", one, true, {}, false},
        {"the iMac's address is our own", {{kUSB, true, {"169.254.20.1", "169.254.20.2"}}}, false, {}, false},
        {"Bonjour already answers", one, false, {usbPeer()}, false},
        {"two interfaces, neither holding the local", {{3, true, {"169.254.3.3"}}, {4, true, {"169.254.4.4"}}}, false, {}, false},
        {"inactive", {{kUSB, false, {"169.254.20.1"}}}, false, {}, false},
    };
    for (const auto& c : cases) {
        std::optional<Target> dialled;
        EXPECT_EQ(probeUSBDirectly(target, c.interfaces, c.thunderboltUp, c.peers, [&](const Target& t) { dialled = t; }),
                  c.started)
            << c.name;
        if (c.started) {
            EXPECT_EQ(dialled, target) << c.name;
        }
    }
}

TEST(AutoConnectLookup, CableTransport) {
    const std::vector<std::string> bridge = {"169.254.1.1", "169.254.2.2"}, usb = {"169.254.2.2"};
    EXPECT_EQ(cableTransport("169.254.2.2", bridge, usb), TransportKind::usbCable);
    EXPECT_EQ(cableTransport("169.254.1.1", bridge, usb), TransportKind::thunderboltBridge);
    EXPECT_EQ(cableTransport("", bridge, usb), std::nullopt);
    EXPECT_EQ(cableTransport("10.0.0.1", bridge, usb), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
