#pragma once
// A receiver as this Mac sees it, built from its "_tarnwick._tcp" service and
// TXT record, and the small name helpers the whole app uses.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "links/TransportKind.hpp"
#include "protocol/HostFacts.hpp"  // macFamilyName, shared with the hello
#include "platform/Bytes.hpp"

namespace tarnwick {

// One resolved socket address as the resolver hands it over: the address
// family (AF_INET, AF_INET6) and the raw address bytes in network order.
struct SocketAddress {
    int family = 0;
    Bytes address;
    bool operator==(const SocketAddress&) const = default;
};

struct DiscoveredReceiver {
    std::string receiverUUID;
    std::string serviceName;
    std::string receiverName;
    std::string preferredIP;
    std::string thunderboltIP;
    std::string usbIP;
    std::string networkIP;
    std::string ethernetIP;
    std::string wifiIP;
    std::vector<std::string> resolvedIPv4Addresses;
    std::string panelSummary;
    std::string version;
    bool supportsHEVCDecode = false;
    std::optional<std::string> hostName;
    std::optional<std::string> computerName;
    std::string model;
    std::string macOS;

    bool operator==(const DiscoveredReceiver&) const = default;

    // Builds the record of one service from its instance name, resolved host
    // name, resolved addresses and TXT record (empty when there is none).
    // Every TXT value and the host name are kept as one line of plain text
    // (cleanOutsideText), so that what is shown, logged and made into an
    // identity key ("computer:", "host:") is the same text wherever it came
    // in; receiverName is too. Only serviceName, the instance name the service
    // is resolved and told apart by, stays as sent: it is never shown as it
    // is, and the log writes it escaped.
    static DiscoveredReceiver make(const std::string& serviceName, std::optional<std::string> hostName,
                                   const std::vector<SocketAddress>& addresses, ByteView txtRecord);

    // List identity: "<uuid>|<preferredIP>", or "<serviceName>|<preferredIP>".
    std::string id() const;
    std::optional<std::string> displayName() const;
    std::optional<std::string> shortHostName() const;
    // The address to dial over a link kind.
    std::string address(TransportKind kind, std::optional<std::string> localAddress = std::nullopt) const;
    // Identity keys (see ReceiverIdentity.hpp).
    std::string stableKey() const;
    bool matchesIdentifier(const std::string& storedSelection) const;
};

// Host or service name without its domain.
std::string shortHostName(const std::string& name);
std::optional<std::string> chooseDisplayName(const std::optional<std::string>& first,
                                             const std::optional<std::string>& second,
                                             const std::optional<std::string>& third);
// This machine's own model identifier and computer name come from
// protocol/HostFacts.hpp (thisMacModelIdentifier, thisMacComputerName).

std::string panelSummaryText(const std::string& panel, const std::string& width, const std::string& height);
// Dotted IPv4 text of a resolved address; absent for any other family.
std::optional<std::string> ipv4AddressText(const SocketAddress& address);
// First dotted quad in 169.254.0.0/16.
std::optional<std::string> firstLinkLocalAddress(const std::vector<std::string>& addresses);

// The canonical (NFC) form of a text: byte order of these forms is the order
// compareCanonical gives, so a list can keep them as sort keys.
std::string canonicalForm(const std::string& text);
// Compares two texts by Unicode scalar values after canonical normalisation.
int compareCanonical(const std::string& a, const std::string& b);
// Whether a comes before b in published receiver lists.
bool receiverSortOrder(const DiscoveredReceiver& a, const DiscoveredReceiver& b);

// A multi-line description of receivers (for logs and diagnostics).
std::string describeReceivers(const std::vector<DiscoveredReceiver>& receivers);

}  // namespace tarnwick
