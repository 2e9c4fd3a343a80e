/*
 * Works out which receiver address, local address and transport a connection should use, from
 * discovered peers, pinned identities and saved records. The main path filters the peers seen on
 * cable interfaces down to one wanted service, picks a matching local address, and turns to
 * remembered address pairs only after three seconds. The standby and pair-record lookups reuse
 * that path with narrower input, while the direct Thunderbolt lookup starts from remembered pairs.
 * The Lookup methods change nothing in the object, so callers pass in current peers and address
 * maps each time. Where several receivers fit equally well, the result is empty instead of a
 * guess.
 */
#include "autoconnect/AutoConnectLookup.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/ReceiverIdentity.hpp"

namespace tarnwick {

namespace {

using namespace AutoConnectLookup;

// Keeps a missing key apart from one stored with an empty value; callers that cannot use an empty
// string test for it themselves.
std::optional<std::string> valueOf(const Record& record, const std::string& key) {
    auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    return it->second;
}

// Empty parts are kept, so "1..2" gives three parts and an empty string gives one. Callers can
// therefore rely on the count of four.
std::vector<std::string> dottedParts(const std::string& address) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = address.find('.', start);
        parts.push_back(address.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool sameFirstThreeParts(const std::string& a, const std::string& b) {
    auto pa = dottedParts(a), pb = dottedParts(b);
    return pa.size() == 4 && pb.size() == 4 && std::equal(pa.begin(), pa.begin() + 3, pb.begin());
}

// Looks at the prefix only; isUsableLinkLocal also checks the last two parts.
bool hasLinkLocalPrefix(const std::string& address) { return address.rfind("169.254.", 0) == 0; }

// 169.254.a.b with b in 1…254.
bool isUsableLinkLocal(const std::string& address) {
    auto parts = dottedParts(address);
    if (parts.size() != 4 || parts[0] != "169" || parts[1] != "254") return false;
    // Digits and length are checked before std::stoi, which throws on text that does not start
    // with a number. Three digits also cannot overflow.
    for (const auto& p : parts)
        if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
    const int last = std::stoi(parts[3]);
    return std::stoi(parts[2]) <= 255 && last >= 1 && last <= 254;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Sorting by text makes the first match in fallbackTarget depend on the addresses alone and not on
// how interfaces are numbered.
std::vector<std::string> allAddressesSorted(const AddressMap& map) {
    std::vector<std::string> out;
    for (const auto& [index, list] : map) out.insert(out.end(), list.begin(), list.end());
    std::sort(out.begin(), out.end());
    return out;
}

// The keys under which a pin may name this peer; chooseTarget accepts a match on any of them.
std::vector<std::string> identityKeysOf(const Peer& peer) {
    std::vector<std::string> keys{serviceKey(peer.serviceName)};
    if (peer.computerName) keys.push_back("computer:" + *peer.computerName);
    keys.push_back("address:" + peer.address);
    return keys;
}

// The local address to bind for a peer from one interface's list.
std::optional<std::string> pickLocal(const std::vector<std::string>& list, const std::string& peerAddress,
                                     const std::string& currentLocal) {
    for (const auto& a : list)
        if (sameFirstThreeParts(a, peerAddress)) return a;
    if (hasLinkLocalPrefix(peerAddress))
        for (const auto& a : list)
            if (hasLinkLocalPrefix(a)) return a;
    if (!currentLocal.empty() && contains(list, currentLocal)) return currentLocal;
    if (list.empty()) return std::nullopt;
    return list.front();
}

}  // namespace

// Records, pins and peers are compared by this form. The prefix must stay as it is, because
// chooseTarget and wantedServiceKey recognise service entries by it.
std::string serviceKey(const std::string& serviceName) { return "service:" + shortHostName(serviceName); }

// USB is tested first, so an address found in both lists counts as USB. An empty address, or one
// in neither list, is not on a cable.
std::optional<TransportKind> cableTransport(const std::string& local, const std::vector<std::string>& bridge,
                                            const std::vector<std::string>& usb) {
    if (local.empty()) return std::nullopt;
    if (contains(usb, local)) return TransportKind::usbCable;
    if (contains(bridge, local)) return TransportKind::thunderboltBridge;
    return std::nullopt;
}

namespace AutoConnectLookup {

// Works on its own copy and keeps the fields it does not set. A target without a service name or
// identity leaves the recorded ones in place, so a fallback target does not erase them.
Record Target::mergedRecord(Record record) const {
    record["receiver"] = receiver;
    record["local"] = local;
    record["transport"] = toString(transport);
    if (serviceName) record["service"] = serviceKey(*serviceName);
    if (identity) record["identity"] = *identity;
    return record;
}

// The selected receiver comes first, then the saved service, then an identity that is itself a
// service key. UUID keys are passed over in the last two. The saved identity is read only if none
// is set, even when the set one turns out not to be a service key.
std::optional<std::string> Lookup::wantedServiceKey() const {
    if (auto name = parseIdentifier(selectedReceiverID)) return serviceKey(*name);
    if (auto service = valueOf(saved, "service"); service && !service->empty() && !isUUIDServiceKey(*service))
        return service;
    auto id = identity ? identity : valueOf(saved, "identity");
    if (id && id->rfind("service:", 0) == 0 && !isUUIDServiceKey(*id)) return id;
    return std::nullopt;
}

std::string Lookup::summary() const {
    const auto wanted = wantedServiceKey();
    const auto id = identity ? identity : valueOf(saved, "identity");
    return fmt::format("receiver {}, selected '{}', wants {} / {}, {} pin(s)", receiver, selectedReceiverID,
                       wanted.value_or("-"), id.value_or("-"), pins.size());
}

// The pin for the current receiver address is the last resort, after the set and the saved
// identity.
std::optional<std::string> Lookup::effectiveIdentity() const {
    if (identity) return identity;
    if (auto s = valueOf(saved, "identity")) return s;
    return valueOf(pins, "address:" + receiver);
}

// Finds a target without discovery: the current pair, then the saved pair, then a cable address
// sharing the receiver's first three parts. The local address must be present on a cable interface
// now. The results carry no service name or identity, so chooseTarget checks them against the
// peers.
std::optional<Target> Lookup::fallbackTarget(const AddressMap& bridge, const AddressMap& usb) const {
    const auto bridgeList = allAddressesSorted(bridge), usbList = allAddressesSorted(usb);
    if (auto kind = cableTransport(local, bridgeList, usbList); kind && !receiver.empty())
        return Target{receiver, local, *kind, std::nullopt, std::nullopt, false};
    const auto savedReceiver = valueOf(saved, "receiver");
    const auto savedLocal = valueOf(saved, "local");
    if (savedReceiver && savedLocal) {
        if (auto kind = cableTransport(*savedLocal, bridgeList, usbList)) {
            // A transport written in the record wins over the one derived from the address lists,
            // which only fills in when the record has none that can be read.
            const auto stored = transportKindFromString(valueOf(saved, "transport").value_or(""));
            return Target{*savedReceiver, *savedLocal, stored.value_or(*kind), std::nullopt, std::nullopt, false};
        }
    }
    for (const auto& a : bridgeList)
        if (sameFirstThreeParts(a, receiver)) return Target{receiver, a, transport, std::nullopt, std::nullopt, false};
    for (const auto& a : usbList)
        if (sameFirstThreeParts(a, receiver))
            return Target{receiver, a, TransportKind::usbCable, std::nullopt, std::nullopt, false};
    return std::nullopt;
}

// An empty result can mean that it is too early to say, that nothing fits, or that more than one
// receiver does. Callers that pass 0 seconds get only targets backed by a discovered peer.
std::optional<Target> Lookup::chooseTarget(const std::vector<Peer>& peers, const AddressMap& bridge,
                                           const AddressMap& usb, const std::set<uint32_t>& givenUSBIndices,
                                           bool preferUSB, double secondsSinceStart) const {
    // Joins both sources, since an interface can be known as USB before it has an address in the
    // map.
    std::set<uint32_t> usbIndices = givenUSBIndices;
    for (const auto& [index, list] : usb) usbIndices.insert(index);
    const auto id = effectiveIdentity();
    const auto wanted = wantedServiceKey();
    // If pins give service:a and service:b the same identity and no service is wanted, the count
    // is 2 and nothing tells the two apart. No peer is then accepted, and the fallback is refused
    // too.
    size_t pinnedServices = 0;
    if (id)
        for (const auto& [key, value] : pins)
            if (key.rfind("service:", 0) == 0 && value == *id) ++pinnedServices;
    const bool ambiguous = !wanted && pinnedServices > 1;

    std::vector<Peer> candidates;
    for (const auto& peer : peers) {
        const bool onCable = bridge.count(peer.interfaceIndex) || usbIndices.count(peer.interfaceIndex);
        if (!onCable || ambiguous || peer.address.empty()) continue;
        const std::string key = serviceKey(peer.serviceName);
        bool matches = false;
        // A wanted service decides alone, and pins are not consulted. Without one, a peer needs a
        // pin to the known identity or a service key equal to it. With neither, no peer matches
        // and only the fallback remains.
        if (wanted) {
            matches = key == *wanted;
        } else if (id) {
            for (const auto& k : identityKeysOf(peer))
                if (auto pinned = valueOf(pins, k); pinned && *pinned == *id) matches = true;
            matches = matches || key == *id;
        }
        if (matches) candidates.push_back(peer);
    }
    std::set<std::string> candidateKeys;
    for (const auto& c : candidates) candidateKeys.insert(serviceKey(c.serviceName));
    // An interface listed as both bridge and USB counts as USB; only a pure bridge interface does
    // not.
    auto isUSBPeer = [&](const Peer& p) { return !(bridge.count(p.interfaceIndex) && !usbIndices.count(p.interfaceIndex)); };

    // One receiver may appear several times, once per interface, so distinct service keys are
    // counted and not peers.
    if (!candidates.empty() && candidateKeys.size() == 1) {
        // The preferred transport goes first, then the lower address as text, so the order of
        // discovery does not sway the choice between different addresses.
        std::stable_sort(candidates.begin(), candidates.end(), [&](const Peer& a, const Peer& b) {
            const bool ua = isUSBPeer(a), ub = isUSBPeer(b);
            if (ua != ub) return preferUSB ? ua : ub;
            return a.address < b.address;
        });
        const Peer& first = candidates.front();
        const bool usbPeer = isUSBPeer(first);
        // USB peers sort first here, so a bridge peer in front means that no USB peer has been
        // found. If a USB interface exists, it gets until 3 s to show one: at 1.2 s the result is
        // empty, at 3 s the bridge is taken.
        if (preferUSB && !usbPeer && !usbIndices.empty() && secondsSinceStart < 3) return std::nullopt;
        std::optional<std::vector<std::string>> list;
        auto at = [](const AddressMap& m, uint32_t i) -> std::optional<std::vector<std::string>> {
            auto it = m.find(i);
            if (it == m.end()) return std::nullopt;
            return it->second;
        };
        if (usbPeer) {
            list = at(usb, first.interfaceIndex);
            // Covers an interface that was given as USB but has its addresses only in the bridge
            // map.
            if (!list) list = at(bridge, first.interfaceIndex);
        } else {
            list = at(bridge, first.interfaceIndex);
            if (!list && !local.empty()) list = std::vector<std::string>{local};
        }
        if (list) {
            if (auto chosenLocal = pickLocal(*list, first.address, local)) {
                std::optional<std::string> targetIdentity = id;
                const std::string key = serviceKey(first.serviceName);
                // The service's own pin is tried next, then the service key itself, so a target
                // chosen from a peer always has an identity.
                if (!targetIdentity) targetIdentity = valueOf(pins, key);
                if (!targetIdentity) targetIdentity = key;
                return Target{first.address, *chosenLocal,
                              usbPeer ? TransportKind::usbCable : TransportKind::thunderboltBridge, first.serviceName,
                              targetIdentity, false};
            }
        }
    }
    // Gives discovery time to find the receiver before a remembered address is used.
    if (secondsSinceStart < 3) return std::nullopt;
    auto fallback = fallbackTarget(bridge, usb);
    if (!fallback) return std::nullopt;
    if (!wanted && !id) return fallback;
    if (ambiguous) return std::nullopt;
    // A cable peer at the fallback address that did not qualify shows that the address now belongs
    // to another receiver, so the remembered pair must not be used.
    for (const auto& peer : peers) {
        const bool onCable = bridge.count(peer.interfaceIndex) || usbIndices.count(peer.interfaceIndex);
        if (onCable && peer.address == fallback->receiver &&
            std::find(candidates.begin(), candidates.end(), peer) == candidates.end())
            return std::nullopt;
    }
    if (candidateKeys.size() >= 2) return std::nullopt;
    return fallback;
}

// Rebuilds a Thunderbolt target from remembered addresses, without needing a discovered peer. The
// local address must be on the bridge and not also on USB. The current pair is tried first, then
// the saved record, then the saved Thunderbolt record.
std::optional<Target> Lookup::directThunderboltTarget(const std::vector<Peer>& peers, const AddressMap& bridge,
                                                      const AddressMap& usb) const {
    const auto bridgeList = allAddressesSorted(bridge), usbList = allAddressesSorted(usb);
    auto usable = [&](const std::string& a) { return contains(bridgeList, a) && !contains(usbList, a); };
    std::string chosenReceiver, chosenLocal;
    std::optional<std::string> chosenIdentity;
    if (transport == TransportKind::thunderboltBridge && !receiver.empty() && usable(local)) {
        chosenReceiver = receiver;
        chosenLocal = local;
        chosenIdentity = identity ? identity : valueOf(saved, "identity");
    } else {
        bool found = false;
        for (const Record* record : {&saved, &savedThunderbolt}) {
            const auto r = valueOf(*record, "receiver"), l = valueOf(*record, "local");
            // The record must name the Thunderbolt transport itself; a pair saved for USB is
            // skipped even if its local address is now on the bridge.
            if (valueOf(*record, "transport") != std::optional<std::string>("thunderboltBridge") || !r || r->empty() ||
                !l || !usable(*l))
                continue;
            chosenReceiver = *r;
            chosenLocal = *l;
            chosenIdentity = valueOf(*record, "identity");
            found = true;
            break;
        }
        if (!found) return std::nullopt;
    }
    auto expected = wantedServiceKey();
    if (!expected) expected = chosenIdentity;
    // Peers can only veto: one at the chosen address with another service key rejects the target,
    // while no peer at that address leaves it standing.
    if (expected)
        for (const auto& peer : peers)
            if (peer.address == chosenReceiver && serviceKey(peer.serviceName) != *expected) return std::nullopt;
    return Target{chosenReceiver, chosenLocal, TransportKind::thunderboltBridge, std::nullopt, chosenIdentity, true};
}

// Looks for the same receiver over USB while the bridge is in use. The empty bridge map leaves
// only USB interfaces, and 0 seconds rules out the fallback, so the receiver must have been
// discovered there.
std::optional<Target> Lookup::usbStandbyTarget(const Target& target, const std::vector<Peer>& peers,
                                               const AddressMap& usb) const {
    if (target.transport != TransportKind::thunderboltBridge || !target.serviceName) return std::nullopt;
    const std::string key = serviceKey(*target.serviceName);
    std::vector<Peer> same;
    for (const auto& p : peers)
        if (serviceKey(p.serviceName) == key) same.push_back(p);
    return chooseTarget(same, {}, usb, {}, false, 0);
}

std::optional<Record> Lookup::thunderboltPairRecord(const std::vector<Peer>& peers, const AddressMap& bridge,
                                                    const AddressMap& usb, const std::set<uint32_t>& usbIndices,
                                                    const Record& current) const {
    std::vector<Peer> kept;
    // Only peers on pure bridge interfaces count, so a USB sighting cannot end up in the
    // Thunderbolt record.
    for (const auto& p : peers)
        if (bridge.count(p.interfaceIndex) && !usbIndices.count(p.interfaceIndex) && !usb.count(p.interfaceIndex))
            kept.push_back(p);
    if (kept.empty()) return std::nullopt;
    auto target = chooseTarget(kept, bridge, usb, usbIndices, false, 0);
    if (!target || target->transport != TransportKind::thunderboltBridge) return std::nullopt;
    auto merged = target->mergedRecord(current);
    // An unchanged record comes back as nothing, so a caller can take a result to mean that there
    // is something new to store.
    if (merged == current) return std::nullopt;
    return merged;
}

// Tries a known link-local receiver over USB before discovery has seen it. It calls start once and
// returns true, or returns false without calling it.
bool probeUSBDirectly(const Target& target, const std::vector<USBInterface>& interfaces, bool thunderboltUp,
                      const std::vector<Peer>& peers, const std::function<void(const Target&)>& start) {
    if (thunderboltUp || target.transport != TransportKind::usbCable || !isUsableLinkLocal(target.receiver))
        return false;
    std::vector<const USBInterface*> candidates;
    for (const auto& i : interfaces)
        if (i.index != 0 && i.active && std::any_of(i.addresses.begin(), i.addresses.end(), isUsableLinkLocal))
            candidates.push_back(&i);
    // The receiver address is one of this Mac's own, so a connection would not leave the machine.
    for (const auto* c : candidates)
        if (contains(c->addresses, target.receiver)) return false;
    std::vector<const USBInterface*> holding;
    for (const auto* c : candidates)
        if (contains(c->addresses, target.local)) holding.push_back(c);
    const USBInterface* chosen = nullptr;
    // The interface must be unambiguous. If two hold the target's local address, it gives up; if
    // one does, that one is used. If none does, a sole candidate is taken, but two candidates are
    // refused.
    if (holding.size() >= 2) return false;
    if (holding.size() == 1) chosen = holding.front();
    else if (candidates.size() == 1) chosen = candidates.front();
    else return false;
    std::string localAddress;
    if (contains(chosen->addresses, target.local) && isUsableLinkLocal(target.local)) {
        localAddress = target.local;
    } else {
        // The remembered local address is gone from this interface or not usable, so the first
        // usable one takes its place.
        auto it = std::find_if(chosen->addresses.begin(), chosen->addresses.end(), isUsableLinkLocal);
        if (it == chosen->addresses.end()) return false;
        localAddress = *it;
    }
    // Discovery has already found the receiver on this interface, so no direct try is needed.
    for (const auto& p : peers)
        if (p.interfaceIndex == chosen->index && p.address == target.receiver) return false;
    start(Target{target.receiver, localAddress, TransportKind::usbCable, std::nullopt, std::nullopt, false});
    return true;
}

}  // namespace AutoConnectLookup

}  // namespace tarnwick
