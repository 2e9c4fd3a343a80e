#pragma once
// The kinds of path to a receiver (Thunderbolt bridge, USB cable, Ethernet,
// Wi-Fi), the user's path preference, the local IPv4 interfaces and their
// kinds, and the ordered connection candidates of one receiver.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class Log;

enum class ConnectionPathKind { thunderbolt, usb, ethernet, wifi };

std::string_view toString(ConnectionPathKind kind);
std::optional<ConnectionPathKind> connectionPathKindFromString(std::string_view text);
// thunderbolt 3, usb 2, ethernet 1, wifi 0: a higher rank comes first.
int rank(ConnectionPathKind kind);

enum class ConnectionPathPreference { automatic, wired, thunderbolt, usb, ethernet, wifi };

std::string_view toString(ConnectionPathPreference preference);
// Exact raw values only.
std::optional<ConnectionPathPreference> connectionPathPreferenceFromString(std::string_view text);
// Lenient reading of a text a person typed ("Thunderbolt Bridge", "USB-C", "always_available").
std::optional<ConnectionPathPreference> connectionPathPreferenceFromTypedText(std::optional<std::string_view> text);
bool admits(ConnectionPathPreference preference, ConnectionPathKind kind);

// An IPv4 address that passed the strict parse.
struct PathIPv4 {
    std::array<uint8_t, 4> bytes{};
    bool isPrivate() const;
    bool isLinkLocal() const;
    bool operator==(const PathIPv4&) const = default;
};

// Exactly four dot-separated parts of ASCII digits, each at most 255
// (leading zeros allowed: "010" reads as 10).
std::optional<PathIPv4> parseIPv4Octets(std::string_view text);

struct ConnectionCandidate {
    std::string localInterfaceName;
    std::string localIP;
    std::string receiverIP;
    ConnectionPathKind kind = ConnectionPathKind::ethernet;
    bool operator==(const ConnectionCandidate&) const = default;
};

struct ConnectionCandidateHash {
    size_t operator()(const ConnectionCandidate& c) const;
};

namespace ConnectionDiagnostics {

struct LocalInterface {
    std::string name;
    std::string ip;
    bool operator==(const LocalInterface&) const = default;
};

// The addresses of one discovered receiver that the candidates are made
// from (the discovery record hands over these fields; empty when unknown).
struct ReceiverAddresses {
    std::string thunderboltIP;
    std::string usbIP;
    std::string ethernetIP;
    std::string wifiIP;
    std::string networkIP;
    std::string preferredIP;
    std::vector<std::string> resolvedIPv4Addresses;
    bool operator==(const ReceiverAddresses&) const = default;
};

// Up, non-loopback IPv4 interface addresses in the system's list order; one
// entry per address.
std::vector<LocalInterface> ipv4AddressesByInterface();
// The local IPv4 address the kernel's routes would send from toward
// `receiverIP` (an IPv4 address), whatever the interface is called; nothing
// when no route reaches it or the text is no IPv4 address. Sends nothing.
std::optional<std::string> sourceAddressToward(const std::string& receiverIP);
// The interface the system's routes send IPv4 traffic for `receiverIP` out
// of (loopback included); none for an address that is not IPv4 or has no
// route. Asks the kernel only: nothing is sent.
std::optional<std::string> interfaceToward(const std::string& receiverIP);
// Interface name to wifi or ethernet, from the hardware kind of each interface.
std::map<std::string, ConnectionPathKind> interfaceKindsByName();
std::map<std::string, ConnectionPathKind> interfaceKindsByName(const std::string& sysfsRoot);

// "bridge" followed only by digits (at most nine) forming a number below 100;
// a higher one is a sharing bridge, never a cable.
bool isNumberedBridgeBelow100(std::string_view name);
// "thunderboltN", or a numbered bridge below 100.
bool isThunderboltBridgeName(std::string_view name);
std::optional<ConnectionPathKind> pathKind(std::string_view name, std::string_view ip,
                                           const std::map<std::string, ConnectionPathKind>& hardwareKinds);

std::vector<ConnectionCandidate> candidates(const ReceiverAddresses& receiver,
                                            const std::vector<LocalInterface>& interfaces,
                                            const std::map<std::string, ConnectionPathKind>& hardwareKinds);

std::optional<std::string> interfaceName(std::string_view forIP, const std::vector<LocalInterface>& in);
std::string scopedReceiverAddress(const std::string& receiverIP, const std::string& localIP,
                                  const std::vector<LocalInterface>& interfaces);
bool sameSubnet24(std::string_view a, std::string_view b);

// An interface of this machine that a connection can be pinned to.
struct NetworkInterface {
    std::string name;
    unsigned index = 0;
    bool operator==(const NetworkInterface&) const = default;
};
// The interface of that name when the system has it.
std::optional<NetworkInterface> networkInterface(const std::string& named);

// The shared "connection" logger of the session's connection code.
const Log& connectionLog();

}  // namespace ConnectionDiagnostics
}  // namespace tarnwick
