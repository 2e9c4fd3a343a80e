/*
 * Builds the list of local interfaces that can carry a link and answers questions about it.
 * enumerateLocalLinkInterfaces() filters the address table, gives each remaining entry a kind
 * through classify() and sorts the result; the speed, address and cable path queries then work on
 * such a list without reading the table again. System access goes through the functions held in
 * LinkInterfaceSystem, which onLinux() fills and which are tested for being set before they are
 * called.
 */
#include "service/LocalLinkInterfaces.hpp"

#include <algorithm>
#include <charconv>

#include "discovery/DiscoveredReceiver.hpp"
#include "links/ConnectionPaths.hpp"
#include "links/InterfaceKindReader.hpp"
#include "links/LinkManager.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

bool hasPrefix(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The kind of one address-table entry, or none when it is not listed.
std::optional<TransportKind> classify(const std::string& name, const std::string& ip, bool usbSwitch,
                                      const LinkInterfaceSystem& system) {
    // The order of the tests decides the kind. bridge0 is taken here whatever its address is,
    // while bridge100 goes on and needs a private address to become a networkLink.
    if (isThunderboltBridgeInterface(name)) return TransportKind::thunderboltBridge;
    if (usbSwitch && !ip.empty() && !hasPrefix(ip, "127.") && system.isUSBNetworkInterface &&
        system.isUSBNetworkInterface(name))
        return TransportKind::usbCable;
    for (auto excluded : {"lo", "utun", "awdl", "llw"})
        if (hasPrefix(name, excluded)) return std::nullopt;
    if (!hasPrefix(name, "en") && !hasPrefix(name, "eth") && !hasPrefix(name, "bridge")) return std::nullopt;
    if (!isPrivateIPv4Address(ip)) return std::nullopt;
    return TransportKind::networkLink;
}

}  // namespace

std::string identityText(const LocalLinkInterface& entry) {
    return toString(entry.transportKind) + "|" + entry.name + "|" + entry.ip;
}

bool isThunderboltBridgeInterface(const std::string& name) {
    return ConnectionDiagnostics::isNumberedBridgeBelow100(name);
}

bool isPrivateIPv4Address(const std::string& text) {
    std::vector<int64_t> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t dot = text.find('.', start);
        std::string_view piece = std::string_view(text).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) {
            int64_t n = 0;
            auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
            // from_chars stops at the first non-digit without an error, so "1a" would read as 1;
            // comparing the end pointer rejects such a piece.
            if (error == std::errc() && end == piece.data() + piece.size()) numbers.push_back(n);
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (numbers.size() != 4) return false;
    return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
           (numbers[0] == 192 && numbers[1] == 168);
}

bool usbLinkSwitchOn(const UserDefaults& defaults, bool labPreferUSB) {
    // One true value of the three is enough. Once removeRetiredLinkPreferences() has deleted
    // "preferUSB", the other two decide.
    return defaults.boolForKey("app.tarnwick.preferences.usbLink") || defaults.boolForKey("preferUSB") || labPreferUSB;
}

std::vector<LocalLinkInterface> enumerateLocalLinkInterfaces(const UserDefaults& defaults,
                                                             const LinkInterfaceSystem& system) {
    const bool usbSwitch = usbLinkSwitchOn(defaults, system.labPreferUSB);
    auto table = system.addressTable ? system.addressTable() : std::vector<InterfaceAddressEntry>{};
    if (table.empty()) return {};
    // Read once before the loop. Without this set, a Wi-Fi interface with a name such as "en0" and
    // a private address would be listed as a networkLink.
    const auto wifi = system.wifiNames ? system.wifiNames() : std::set<std::string>{};
    std::vector<LocalLinkInterface> out;
    for (const auto& entry : table) {
        // Entries without an IPv4 text end here, which is what allows the dereferences below. An
        // interface with two addresses has two table entries and can appear twice in the result.
        if (!entry.up || entry.loopback || !entry.ipv4) continue;
        if (wifi.contains(entry.name)) continue;
        if (auto kind = classify(entry.name, *entry.ipv4, usbSwitch, system))
            out.push_back({entry.name, *entry.ipv4, *kind});
    }
    // Kinds are ordered by their text, not by enum value. The sort makes the result independent of
    // the table's order, which matters to receiverCablePath() because it takes the first interface
    // of a kind.
    std::sort(out.begin(), out.end(), [](const LocalLinkInterface& a, const LocalLinkInterface& b) {
        return std::tuple(toString(a.transportKind), a.name, a.ip) < std::tuple(toString(b.transportKind), b.name, b.ip);
    });
    return out;
}

std::vector<USBLinkDetector::Interface> usbInterfaceSpeeds(const std::vector<LocalLinkInterface>& interfaces,
                                                           const LinkInterfaceSystem& system) {
    std::vector<USBLinkDetector::Interface> out;
    for (const auto& entry : interfaces) {
        if (entry.transportKind != TransportKind::usbCable || entry.name.empty() || !system.usbSpeed) continue;
        // An entry whose speed cannot be read is left out, so the result can be shorter than the
        // input and its positions do not correspond.
        if (auto speed = system.usbSpeed(entry.name)) out.push_back(*speed);
    }
    return out;
}

std::optional<TransportKind> transportKindOwningAddress(const std::string& ip, TransportKind kind,
                                                        const std::vector<LocalLinkInterface>& interfaces) {
    if (ip.empty()) return std::nullopt;
    // This pass must cover the whole list before the next one starts. If a networkLink and a
    // usbCable both hold the address and the kind asked for is usbCable, the answer is none, even
    // when the networkLink comes first.
    for (const auto& entry : interfaces)
        if (entry.transportKind == kind && entry.ip == ip) return std::nullopt;
    for (const auto& entry : interfaces)
        if (entry.ip == ip) return entry.transportKind;
    return std::nullopt;
}

std::optional<CablePath> receiverCablePath(const DiscoveredReceiver& receiver,
                                           const std::vector<LocalLinkInterface>& interfaces, bool usbFirst,
                                           bool usbAllowed) {
    std::vector<TransportKind> order = usbFirst
                                           ? std::vector{TransportKind::usbCable, TransportKind::thunderboltBridge}
                                           : std::vector{TransportKind::thunderboltBridge, TransportKind::usbCable};
    // A path needs both ends: the receiver's address for the kind and a local interface of that
    // kind. If either is missing, the next kind is tried, so with usbFirst and an empty usbIP the
    // Thunderbolt bridge can still be chosen. usbAllowed set to false rules USB out even when
    // usbFirst is set.
    for (auto kind : order) {
        if (kind == TransportKind::usbCable && !usbAllowed) continue;
        const std::string& address = kind == TransportKind::usbCable ? receiver.usbIP : receiver.thunderboltIP;
        if (address.empty()) continue;
        auto local = std::find_if(interfaces.begin(), interfaces.end(),
                                  [kind](const LocalLinkInterface& e) { return e.transportKind == kind; });
        if (local == interfaces.end()) continue;
        return CablePath{address, local->ip, kind, receiver.serviceName};
    }
    return std::nullopt;
}

void removeRetiredLinkPreferences(UserDefaults& defaults) {
    for (auto key : {"preferUSB", "PreferUSBSuperSpeed", "app.tarnwick.preferences.preferUSBSuperSpeed",
                     "app.tarnwick.preferences.preferUSBLink"})
        defaults.removeObject(key);
    // These two keys are removed only while they hold "usbSuperSpeed". Another value stays, and a
    // key without a value compares unequal and is skipped.
    for (auto key : {"app.tarnwick.preferences.preferredLinkType", "app.tarnwick.preferences.usbLinkMode"})
        if (defaults.stringForKey(key) == std::optional<std::string>("usbSuperSpeed")) defaults.removeObject(key);
}

bool isUSBDeviceSideInterface(const std::string& name, const std::string& sysfsRoot) {
    if (name.empty()) return false;
    auto chain = InterfaceKindReader(sysfsRoot).deviceChain(name, 8);
    // The interface's own folder may carry a USB-like name ("usb0"): the walk
    // reads its parents.
    for (size_t i = 1; i < chain.size(); ++i) {
        auto role = InterfaceKindReader::usbRole(chain[i]);
        // The nearest parent with one of these two roles decides. A chain with neither, or with no
        // parents at all, gives false.
        if (role == USBEntryRole::deviceInterface) return true;
        if (role == USBEntryRole::hostDevice) return false;
    }
    return false;
}

LinkInterfaceSystem LinkInterfaceSystem::onLinux(const std::string& sysfsRoot) {
    LinkInterfaceSystem system;
    system.addressTable = [] { return readInterfaceAddressTable(); };
    // The lambdas copy sysfsRoot because they are called after this function has returned, when
    // the argument behind the reference, such as the temporary made for the default "/sys", may be
    // gone.
    system.wifiNames = [sysfsRoot] {
        std::set<std::string> names;
        for (const auto& [name, kind] : InterfaceKindReader(sysfsRoot).kindsByName())
            if (kind == InterfaceHardwareKind::wifi) names.insert(name);
        return names;
    };
    system.isUSBNetworkInterface = [sysfsRoot](const std::string& name) {
        return isUSBDeviceSideInterface(name, sysfsRoot);
    };
    system.usbSpeed = [sysfsRoot](const std::string& name) {
        return USBLinkDetector::deviceSpeedForInterface(name, InterfaceKindReader(sysfsRoot));
    };
    // Read once, when the struct is built; later enumerations with the same struct use this value.
    system.labPreferUSB = LinkLabOverride::process().labUSB;
    return system;
}

}  // namespace tarnwick
