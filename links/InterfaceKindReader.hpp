#pragma once
// What kind of hardware carries each network interface, read from sysfs
// (/sys/class/net/IF: the "wireless" folder, the link "type", and the USB
// devices above the interface's device). The root folder is configurable so
// that tests can point the reader at a fake tree.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The hardware kind of one interface: a Wi-Fi radio, an Ethernet-type link
// (wired NICs, USB network adapters, veth and bridges all report Ethernet),
// or anything else (tunnels, loopback, ...).
enum class InterfaceHardwareKind { wifi, ethernet, other };

// The role a sysfs device folder plays on a USB path:
// - hostController: a root hub ("usb1", "usb2", ...), the host side's end;
// - hostDevice: a USB device attached to this machine (it has a "devnum");
// - deviceInterface: a USB gadget ("gadget", "gadget.0", ...): this machine
//   is the device side of a USB link to another machine;
// - none: anything else.
enum class USBEntryRole { none, hostController, hostDevice, deviceInterface };

class InterfaceKindReader {
public:
    explicit InterfaceKindReader(std::filesystem::path sysfsRoot = "/sys");

    const std::filesystem::path& root() const { return root_; }

    // Names under class/net, sorted.
    std::vector<std::string> interfaceNames() const;
    // Empty when the interface is not listed.
    std::optional<InterfaceHardwareKind> kind(const std::string& name) const;
    // Every listed interface of kind wifi or ethernet.
    std::map<std::string, InterfaceHardwareKind> kindsByName() const;

    // The folders from the interface's own sysfs folder up to the root, own
    // folder first, at most `limit` entries. Empty when the interface is not
    // listed (or the name could leave the tree).
    std::vector<std::filesystem::path> deviceChain(const std::string& name, size_t limit = 64) const;
    // True when a USB host device or a USB gadget sits above the interface.
    bool isUSBNetworkInterface(const std::string& name) const;

    static USBEntryRole usbRole(const std::filesystem::path& folder);

private:
    std::filesystem::path root_;
};

// Reads a small sysfs attribute, trimmed of white space; empty when unreadable.
std::optional<std::string> readSysfsText(const std::filesystem::path& file);

}  // namespace tarnwick
