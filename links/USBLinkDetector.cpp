#include "links/USBLinkDetector.hpp"

#include <ifaddrs.h>

#include <algorithm>

namespace tarnwick {

namespace fs = std::filesystem;

namespace USBLinkDetector {

namespace {
constexpr size_t kSpeedWalkLimit = 16;
constexpr size_t kDeviceSideWalkLimit = 8;
}  // namespace

std::optional<DeviceSpeed> deviceSpeedFromRawValue(int64_t raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<DeviceSpeed>(raw);
}

std::optional<DeviceSpeed> deviceSpeedFromSysfsSpeed(std::string_view mbps) {
    if (mbps == "1.5") return DeviceSpeed::lowSpeed;
    if (mbps == "12") return DeviceSpeed::fullSpeed;
    if (mbps == "480") return DeviceSpeed::highSpeed;
    if (mbps == "5000") return DeviceSpeed::superSpeed;
    if (mbps == "10000") return DeviceSpeed::superSpeedPlus;
    if (mbps == "20000") return DeviceSpeed::superSpeedPlusX;
    return std::nullopt;
}

std::optional<DeviceSpeed> deviceSpeedFromControllerText(std::string_view text) {
    if (text == "low-speed") return DeviceSpeed::lowSpeed;
    if (text == "full-speed") return DeviceSpeed::fullSpeed;
    if (text == "high-speed") return DeviceSpeed::highSpeed;
    if (text == "super-speed") return DeviceSpeed::superSpeed;
    if (text == "super-speed-plus") return DeviceSpeed::superSpeedPlus;
    return std::nullopt;
}

bool isSuperSpeedOrFaster(DeviceSpeed speed) { return static_cast<int>(speed) > 2; }

std::optional<DeviceSpeed> readDeviceSpeed(const fs::path& entry) {
    if (auto text = readSysfsText(entry / "speed")) {
        if (auto speed = deviceSpeedFromSysfsSpeed(*text)) return speed;
    }
    if (auto text = readSysfsText(entry / "current_speed")) {
        if (auto speed = deviceSpeedFromControllerText(*text)) return speed;
    }
    // A gadget's link speed is its controller's: <controller>/udc/<name>/current_speed.
    if (InterfaceKindReader::usbRole(entry) == USBEntryRole::deviceInterface) {
        std::error_code ec;
        for (fs::directory_iterator it(entry.parent_path() / "udc", ec), end; !ec && it != end; it.increment(ec)) {
            if (auto text = readSysfsText(it->path() / "current_speed")) {
                if (auto speed = deviceSpeedFromControllerText(*text)) return speed;
            }
        }
    }
    return std::nullopt;
}

std::optional<Interface> deviceSpeedForInterface(const std::string& name, const InterfaceKindReader& reader) {
    if (name.empty()) return std::nullopt;
    // The interface's own folder counts as the first entry, but its "speed"
    // is the Ethernet rate and its name may look like a root hub ("usb0"), so
    // nothing is read from it.
    auto chain = reader.deviceChain(name, kSpeedWalkLimit);
    for (size_t i = 1; i < chain.size(); ++i) {
        const auto& entry = chain[i];
        auto role = InterfaceKindReader::usbRole(entry);
        if (role == USBEntryRole::hostController) return std::nullopt;
        if (auto speed = readDeviceSpeed(entry)) return Interface{name, *speed};
        if (role == USBEntryRole::hostDevice) return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> interfaceNames() {
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return names;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        std::string name = a->ifa_name;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    ::freeifaddrs(list);
    return names;
}

std::vector<Interface> superSpeedInterfaces(const InterfaceKindReader& reader, const std::vector<std::string>& names) {
    std::vector<Interface> out;
    std::vector<std::string> visited;
    for (const auto& name : names) {
        if (name.empty() || std::find(visited.begin(), visited.end(), name) != visited.end()) continue;
        visited.push_back(name);
        auto found = deviceSpeedForInterface(name, reader);
        if (found && isSuperSpeedOrFaster(found->deviceSpeed)) out.push_back(*found);
    }
    return out;
}

std::vector<Interface> superSpeedInterfaces() { return superSpeedInterfaces(InterfaceKindReader(), interfaceNames()); }

bool isSuperSpeedLinkPresent(const InterfaceKindReader& reader, const std::vector<std::string>& names) {
    for (const auto& found : superSpeedInterfaces(reader, names)) {
        auto chain = reader.deviceChain(found.name, kDeviceSideWalkLimit);
        for (size_t i = 1; i < chain.size(); ++i) {
            const auto& entry = chain[i];
            auto role = InterfaceKindReader::usbRole(entry);
            if (role == USBEntryRole::deviceInterface) return true;
            if (role == USBEntryRole::hostDevice) break;
        }
    }
    return false;
}

bool isSuperSpeedLinkPresent() { return isSuperSpeedLinkPresent(InterfaceKindReader(), interfaceNames()); }

}  // namespace USBLinkDetector

std::string_view toString(USBLinkTransportMode mode) {
    return mode == USBLinkTransportMode::thunderboltBridge ? "thunderboltBridge" : "usbSuperSpeed";
}

std::optional<USBLinkTransportMode> LinkAvailability::transportMode() const {
    if (thunderboltAvailable) return USBLinkTransportMode::thunderboltBridge;
    if (usbSuperSpeedAvailable) return USBLinkTransportMode::usbSuperSpeed;
    return std::nullopt;
}

LinkAvailability summarizeLinkAvailability(const std::vector<LocalLinkInterface>& thunderboltBridges,
                                           const std::vector<USBLinkDetector::Interface>& usbInterfaces) {
    LinkAvailability out;
    out.thunderboltAvailable = !thunderboltBridges.empty();
    out.usbSuperSpeedAvailable = std::any_of(usbInterfaces.begin(), usbInterfaces.end(), [](const auto& i) {
        return USBLinkDetector::isSuperSpeedOrFaster(i.deviceSpeed);
    });
    return out;
}

}  // namespace tarnwick
