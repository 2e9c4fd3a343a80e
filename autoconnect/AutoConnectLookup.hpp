#pragma once
// Where to dial the saved iMac: what a lookup looks for (the session's current
// receiver, the saved pair records, the identity pins), one Bonjour answer seen
// on a cable interface (`Peer`, declared with the cable discovery) and one
// dial plan (`Target`). Every function reads only its arguments.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discovery/CableReceiverDiscovery.hpp"
#include "links/TransportKind.hpp"

namespace tarnwick {

namespace AutoConnectLookup {

using Record = std::map<std::string, std::string>;
// Interface index → IPv4 addresses of that interface.
using AddressMap = std::map<uint32_t, std::vector<std::string>>;

struct Target {
    std::string receiver;
    std::string local;
    TransportKind transport = TransportKind::thunderboltBridge;
    std::optional<std::string> serviceName;
    std::optional<std::string> identity;
    bool direct = false;
    bool operator==(const Target&) const = default;

    // The record with this target's fields written in; other keys stay.
    Record mergedRecord(Record record) const;
};

// One USB networking interface as the direct USB probe sees it.
struct USBInterface {
    uint32_t index = 0;
    bool active = false;
    std::vector<std::string> addresses;
};

struct Lookup {
    std::string receiver;
    std::string local;
    TransportKind transport = TransportKind::thunderboltBridge;
    std::string selectedReceiverID;
    std::optional<std::string> identity;
    Record saved;
    Record pins;
    Record savedThunderbolt;

    std::optional<std::string> wantedServiceKey() const;
    std::string summary() const;
    std::optional<Target> chooseTarget(const std::vector<Peer>& peers, const AddressMap& bridge, const AddressMap& usb,
                                       const std::set<uint32_t>& usbIndices, bool preferUSB,
                                       double secondsSinceStart) const;
    std::optional<Target> directThunderboltTarget(const std::vector<Peer>& peers, const AddressMap& bridge,
                                                  const AddressMap& usb) const;
    std::optional<Target> usbStandbyTarget(const Target& target, const std::vector<Peer>& peers,
                                           const AddressMap& usb) const;
    std::optional<Record> thunderboltPairRecord(const std::vector<Peer>& peers, const AddressMap& bridge,
                                                const AddressMap& usb, const std::set<uint32_t>& usbIndices,
                                                const Record& current) const;

private:
    std::optional<std::string> effectiveIdentity() const;
    std::optional<Target> fallbackTarget(const AddressMap& bridge, const AddressMap& usb) const;
};

// Starts a direct USB dial when the USB link got its address before Bonjour saw
// the iMac; false at the first condition that fails.
bool probeUSBDirectly(const Target& target, const std::vector<USBInterface>& interfaces, bool thunderboltUp,
                      const std::vector<Peer>& peers, const std::function<void(const Target&)>& start);

}  // namespace AutoConnectLookup

// The cable kind a local address belongs to (the USB list is tried first).
std::optional<TransportKind> cableTransport(const std::string& local, const std::vector<std::string>& bridge,
                                            const std::vector<std::string>& usb);
// "service:" + the short form of a Bonjour service name.
std::string serviceKey(const std::string& serviceName);

}  // namespace tarnwick
