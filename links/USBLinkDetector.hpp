#pragma once
// Which network interfaces ride on a USB link, at which USB speed, and whether
// a SuperSpeed USB link to another machine is up. Everything is read fresh
// from sysfs on each call: the walk goes from the interface's folder up
// through its parents, the way the device tree nests them.
//
// On that walk a root hub ("usbN") is the host controller, a folder with a
// "devnum" is a USB device attached here, and a gadget folder means this
// machine is the device side of a USB link. A device's speed is its "speed"
// attribute (Mbit/s); a gadget's is its controller's "current_speed".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/InterfaceKindReader.hpp"
#include "links/LocalLinkInterface.hpp"

namespace tarnwick {

namespace USBLinkDetector {

// The USB connection speed numbers: SuperSpeed or faster is a raw value above 2.
enum class DeviceSpeed : int {
    lowSpeed = 0,
    fullSpeed = 1,
    highSpeed = 2,
    superSpeed = 3,
    superSpeedPlus = 4,
    superSpeedPlusX = 5,
};

std::optional<DeviceSpeed> deviceSpeedFromRawValue(int64_t raw);
// A device's "speed" attribute in Mbit/s ("480", "5000", "10000", "20000", ...).
std::optional<DeviceSpeed> deviceSpeedFromSysfsSpeed(std::string_view mbps);
// A USB device controller's "current_speed" ("high-speed", "super-speed", ...).
std::optional<DeviceSpeed> deviceSpeedFromControllerText(std::string_view text);
bool isSuperSpeedOrFaster(DeviceSpeed speed);

struct Interface {
    std::string name;
    DeviceSpeed deviceSpeed = DeviceSpeed::lowSpeed;
    bool operator==(const Interface&) const = default;
};

// The speed one sysfs folder states ("speed" first, then a controller's
// "current_speed"); nothing when neither gives a known speed.
std::optional<DeviceSpeed> readDeviceSpeed(const std::filesystem::path& entry);

// Walks at most 16 folders up from the interface; nothing for an empty or
// unknown name, a walk that reaches the host controller or a USB device
// without a speed, or one that runs out of folders.
std::optional<Interface> deviceSpeedForInterface(const std::string& name,
                                                 const InterfaceKindReader& reader = InterfaceKindReader());

// The system's interface names, each once, in the order the interface address
// list first mentions them; empty when the list cannot be read.
std::vector<std::string> interfaceNames();

std::vector<Interface> superSpeedInterfaces(const InterfaceKindReader& reader, const std::vector<std::string>& names);
std::vector<Interface> superSpeedInterfaces();

// A SuperSpeed interface that sits (within 8 folders) under a USB gadget,
// reached before any USB device attached here.
bool isSuperSpeedLinkPresent(const InterfaceKindReader& reader, const std::vector<std::string>& names);
bool isSuperSpeedLinkPresent();

}  // namespace USBLinkDetector

enum class USBLinkTransportMode { thunderboltBridge, usbSuperSpeed };
std::string_view toString(USBLinkTransportMode mode);

struct LinkAvailability {
    bool thunderboltAvailable = false;
    bool usbSuperSpeedAvailable = false;
    bool operator==(const LinkAvailability&) const = default;
    // Thunderbolt wins when both are there; nothing when neither is.
    std::optional<USBLinkTransportMode> transportMode() const;
};

LinkAvailability summarizeLinkAvailability(const std::vector<LocalLinkInterface>& thunderboltBridges,
                                           const std::vector<USBLinkDetector::Interface>& usbInterfaces);

}  // namespace tarnwick
