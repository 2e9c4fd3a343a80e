#pragma once
// This machine's link interfaces as the service sees them: every up,
// non-loopback IPv4 address on a Thunderbolt bridge, a USB cable (this machine
// as the USB device side) or a wired network link with a private address,
// sorted by kind, name and address; and the small queries the session list
// asks of that list. Synchronous; reads only the system's tables (through
// LinkInterfaceSystem) and the settings.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "links/LocalLinkInterface.hpp"
#include "links/USBLinkDetector.hpp"

namespace tarnwick {

class UserDefaults;
struct DiscoveredReceiver;

// One entry of the interface address table (getifaddrs).
struct InterfaceAddressEntry {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::optional<std::string> ipv4;  // numeric text; none for another family or a failed lookup
    bool operator==(const InterfaceAddressEntry&) const = default;
};

// What the enumeration reads of the system; onLinux() reads the calling
// thread's network namespace and `sysfsRoot`.
struct LinkInterfaceSystem {
    // Empty when the table cannot be read.
    std::function<std::vector<InterfaceAddressEntry>()> addressTable;
    // Names whose hardware is a Wi-Fi radio (asked once per enumeration).
    std::function<std::set<std::string>()> wifiNames;
    std::function<bool(const std::string& name)> isUSBNetworkInterface;
    std::function<std::optional<USBLinkDetector::Interface>(const std::string& name)> usbSpeed;
    // The "TK_PREFER_LINK" lab override asks for USB.
    bool labPreferUSB = false;

    static LinkInterfaceSystem onLinux(const std::string& sysfsRoot = "/sys");
};

// The interface address table of the calling thread's namespace.
std::vector<InterfaceAddressEntry> readInterfaceAddressTable();
// This machine is the USB device side behind the interface: within 8 sysfs
// folders a USB gadget comes before any USB device attached here.
bool isUSBDeviceSideInterface(const std::string& name, const std::string& sysfsRoot = "/sys");

// "kind|name|ip"
std::string identityText(const LocalLinkInterface& entry);

// bridge0 ... bridge99.
bool isThunderboltBridgeInterface(const std::string& name);
// 10/8, 172.16/12, 192.168/16.
bool isPrivateIPv4Address(const std::string& text);

// The USB-link switch: "app.tarnwick.preferences.usbLink", else the retired
// "preferUSB", else the lab override.
bool usbLinkSwitchOn(const UserDefaults& defaults, bool labPreferUSB);

std::vector<LocalLinkInterface> enumerateLocalLinkInterfaces(const UserDefaults& defaults,
                                                             const LinkInterfaceSystem& system);
std::vector<USBLinkDetector::Interface> usbInterfaceSpeeds(const std::vector<LocalLinkInterface>& interfaces,
                                                           const LinkInterfaceSystem& system);
// The kind of the first interface holding `ip` when no interface of `kind` holds it.
std::optional<TransportKind> transportKindOwningAddress(const std::string& ip, TransportKind kind,
                                                        const std::vector<LocalLinkInterface>& interfaces);

// A cable path to a receiver: its address on the link, this machine's
// address, the kind and the receiver's service name.
struct CablePath {
    std::string receiver;
    std::string local;
    TransportKind transport = TransportKind::thunderboltBridge;
    std::string serviceName;
    bool operator==(const CablePath&) const = default;
};
std::optional<CablePath> receiverCablePath(const DiscoveredReceiver& receiver,
                                           const std::vector<LocalLinkInterface>& interfaces, bool usbFirst,
                                           bool usbAllowed);

// Removes the retired link keys at service start.
void removeRetiredLinkPreferences(UserDefaults& defaults);

}  // namespace tarnwick
