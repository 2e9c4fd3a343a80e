/*
 * Builds a ThunderboltSnapshot from sysfs below a given root. USB-C ports come from the Type-C
 * class, their link state from the USB4 ports or the partner's alternate mode, and the tree depth
 * and peer links from the entries on the Thunderbolt bus. Ports pass through a property map that
 * port() turns into typed values, with numbers held as text on the way. Nothing is cached: each
 * call reads the files again, so values in one snapshot can stem from slightly different moments.
 */
#include "links/ThunderboltRegistry.hpp"

#include "links/InterfaceKindReader.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <regex>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

// A missing or unreadable directory gives an empty list, and an error midway keeps what was read.
// Sorting makes results independent of the order in which the system lists entries.
std::vector<fs::path> children(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// DEVTYPE from a device's uevent file, if any.
std::optional<std::string> deviceType(const fs::path& device) {
    std::ifstream in(device / "uevent");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("DEVTYPE=", 0) == 0) return trimmed(std::string_view(line).substr(8));
    return std::nullopt;
}

// Matches names such as "0-301" and captures the hexadecimal route after the dash, which
// switches() decodes. A peer's name carries a further dot and number, so the two patterns never
// match the same name.
const std::regex& routerName() {
    static const std::regex re("^[0-9]+-([0-9a-fA-F]+)$");
    return re;
}
const std::regex& xdomainName() {
    static const std::regex re("^[0-9]+-[0-9a-fA-F]+\\.[0-9]+$");
    return re;
}

bool isRouter(const fs::path& device) {
    // A DEVTYPE from the kernel settles the matter, even when it says something else; the name is
    // consulted only when there is none.
    if (auto type = deviceType(device)) return *type == "thunderbolt_device";
    return std::regex_match(device.filename().string(), routerName());
}

bool isXDomain(const fs::path& device) {
    if (auto type = deviceType(device)) return *type == "thunderbolt_xdomain";
    return std::regex_match(device.filename().string(), xdomainName());
}

fs::path thunderboltDevices(const fs::path& root) { return root / "bus/thunderbolt/devices"; }

// The USB-C port number a USB4 port is wired to, through its "connector" link
// ("…/typec/port1" → 1).
std::optional<int> connectorPort(const fs::path& usb4Port) {
    std::error_code ec;
    // Only the link's own text is read, so its target need not exist. The last part must be "port"
    // and a number; "port1-partner" fails the parse and gives nothing.
    auto target = fs::read_symlink(usb4Port / "connector", ec);
    if (ec) return std::nullopt;
    auto name = target.filename().string();
    if (name.rfind("port", 0) != 0) return std::nullopt;
    auto number = intFromRegistryValue(RegistryValue(name.substr(4)));
    if (!number) return std::nullopt;
    return int(*number);
}

// USB4 ports whose link is up in USB4 or Thunderbolt mode, by USB-C port number.
std::map<int, int> activeUSB4Ports(const fs::path& root) {
    std::map<int, int> widths;
    for (const auto& device : children(thunderboltDevices(root))) {
        for (const auto& child : children(device)) {
            if (child.filename().string().rfind("usb4_port", 0) != 0) continue;
            auto link = readSysfsText(child / "link");
            auto port = connectorPort(child);
            if (!port) continue;
            const int width = (link == "usb4" || link == "tbt") ? 1 : 0;
            // Indexing inserts 0 for a port not seen before, so a port whose link is down is still
            // listed, with width 0. If several USB4 ports name the same connector, one active link
            // is enough to give 1.
            widths[*port] = std::max(widths[*port], width);
        }
    }
    return widths;
}

// Whether the partner on a USB-C port runs the Thunderbolt alternate mode.
bool partnerInThunderboltMode(const fs::path& typec, const std::string& portName) {
    const auto partner = typec / (portName + "-partner");
    for (const auto& mode : children(partner)) {
        // The partner's folder also holds other entries; only those named like "port1-partner.0"
        // are its alternate modes.
        if (mode.filename().string().rfind(portName + "-partner.", 0) != 0) continue;
        auto svid = readSysfsText(mode / "svid");
        auto active = readSysfsText(mode / "active");
        if (svid && active == "yes") {
            std::string lowered = *svid;
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (lowered == "8087") return true;  // Intel's identifier: the Thunderbolt alternate mode
        }
    }
    return false;
}

}  // namespace

// Takes an integer as it is, or a decimal text with optional sign and surrounding spaces: " +12 "
// gives 12. Lists, "0x10", a lone "-" and values beyond 64 bits give nothing.
std::optional<int64_t> intFromRegistryValue(const std::optional<RegistryValue>& value) {
    if (!value) return std::nullopt;
    if (auto number = std::get_if<int64_t>(&*value)) return *number;
    auto text = std::get_if<std::string>(&*value);
    if (!text) return std::nullopt;
    const std::string t = trimmed(*text);
    std::string_view digits = t;
    const bool negative = !digits.empty() && digits.front() == '-';
    // The plus sign has to go because from_chars does not accept one.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    // Parse with the minus sign kept so that the most negative value fits.
    std::string_view number = negative ? std::string_view(t) : digits;
    int64_t result = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return result;
}

ThunderboltRegistry::ThunderboltRegistry(fs::path root) : root_(std::move(root)) {}

std::vector<RegistryProperties> ThunderboltRegistry::readThunderboltPorts() const {
    static const std::regex portName("^port([0-9]+)$");
    const auto typec = root_ / "class/typec";
    const auto usb4 = activeUSB4Ports(root_);
    std::vector<RegistryProperties> ports;
    for (const auto& entry : children(typec)) {
        const auto name = entry.filename().string();
        std::smatch m;
        // The full match leaves out the partner and cable entries that share this folder, such as
        // "port0-partner".
        if (!std::regex_match(name, m, portName)) continue;
        RegistryProperties properties;
        // Every connector the Type-C class lists is a USB-C receptacle.
        properties["PortTypeDescription"] = std::string("USB-C");
        properties["PortNumber"] = m[1].str();
        std::vector<std::string> transports;
        auto number = intFromRegistryValue(RegistryValue(m[1].str()));
        const bool viaUSB4 = number && usb4.count(int(*number)) && usb4.at(int(*number)) > 0;
        // Either source is enough: an active USB4 link on this connector, or a partner running the
        // alternate mode. "CIO" is the word ThunderboltHealthTracker looks for.
        if (viaUSB4 || partnerInThunderboltMode(typec, name)) transports.push_back("CIO");
        properties["TransportsActive"] = transports;
        ports.push_back(std::move(properties));
    }
    return ports;
}

std::optional<std::map<int, int>> ThunderboltRegistry::readPortLinkWidth() const {
    std::error_code ec;
    // Empty means there is no Thunderbolt bus folder, whereas an empty map means the bus is there
    // but no USB4 port with a numbered connector was found.
    if (!fs::is_directory(thunderboltDevices(root_), ec)) return std::nullopt;
    return activeUSB4Ports(root_);
}

std::vector<ThunderboltRegistry::Switch> ThunderboltRegistry::switches() const {
    std::vector<Switch> out;
    for (const auto& device : children(thunderboltDevices(root_))) {
        if (!isRouter(device)) continue;
        const auto name = device.filename().string();
        std::smatch m;
        // The name must match even when DEVTYPE already marked a router, because the route is
        // taken from it.
        if (!std::regex_match(name, m, routerName())) continue;
        // The route holds one byte per level below the host router; the host
        // router itself hangs below its domain, so it has one parent.
        uint64_t route = 0;
        const auto routeText = m[1].str();
        std::from_chars(routeText.data(), routeText.data() + routeText.size(), route, 16);
        int levels = 0;
        // Counts the bytes up to the highest non-zero one. "0-0" has route 0 and depth 1; "0-1"
        // has one level and depth 2; "0-301" is 0x301, two levels and depth 3.
        while (route) {
            ++levels;
            route >>= 8;
        }
        auto deviceName = readSysfsText(device / "device_name");
        out.push_back({deviceName && !deviceName->empty() ? *deviceName : "IOThunderboltSwitch", levels + 1});
    }
    return out;
}

// Distance between the shallowest and the deepest router. The host alone gives 1 - 1 = 0, and one
// device behind it 2 - 1 = 1, which the health tracker takes as something answering. An empty list
// must return early, since the iterators below are dereferenced.
std::optional<int> ThunderboltRegistry::treeDepth(const std::vector<Switch>& switches) {
    if (switches.empty()) return std::nullopt;
    if (std::none_of(switches.begin(), switches.end(), [](const Switch& s) { return s.depth > 0; })) return std::nullopt;
    auto [lo, hi] = std::minmax_element(switches.begin(), switches.end(), [](const Switch& a, const Switch& b) { return a.depth < b.depth; });
    return hi->depth - lo->depth;
}

bool ThunderboltRegistry::hasXDomainLink() const {
    for (const auto& device : children(thunderboltDevices(root_)))
        if (isXDomain(device)) return true;
    return false;
}

std::vector<std::string> ThunderboltRegistry::xdomainDomainUUIDs() const {
    std::vector<std::string> out;
    for (const auto& device : children(thunderboltDevices(root_))) {
        if (!isXDomain(device)) continue;
        auto id = readSysfsText(device / "unique_id");
        // A peer without a readable identifier keeps its place as "unknown", so the list has one
        // entry for each peer.
        out.push_back(id && !id->empty() ? *id : std::string("unknown"));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// True as soon as one matching interface is up. The whole name must match: "thunderbolt0" and
// "bridge0" count, "br0" does not.
bool ThunderboltRegistry::isBridgeLinkActive() const {
    static const std::regex bridgeName("^(thunderbolt|bridge)[0-9]+$");
    for (const auto& entry : children(root_ / "class/net")) {
        if (!std::regex_match(entry.filename().string(), bridgeName)) continue;
        if (readSysfsText(entry / "operstate") == "up") return true;
    }
    return false;
}

std::optional<ThunderboltSnapshot::Port> ThunderboltRegistry::port(const RegistryProperties& properties, const std::map<int, int>& widths) {
    auto type = properties.find("PortTypeDescription");
    // The value must be the text "USB-C"; a property of another type compares unequal and the port
    // is dropped.
    if (type == properties.end() || type->second != RegistryValue(std::string("USB-C"))) return std::nullopt;
    auto numberValue = properties.find("PortNumber");
    auto number = intFromRegistryValue(numberValue == properties.end() ? std::nullopt : std::optional(numberValue->second));
    if (!number) return std::nullopt;
    ThunderboltSnapshot::Port port;
    port.number = int(*number);
    if (auto transports = properties.find("TransportsActive"); transports != properties.end())
        if (auto list = std::get_if<std::vector<std::string>>(&transports->second)) port.transportsActive = *list;
    // Without an entry the width stays 0, meaning unknown.
    if (auto width = widths.find(port.number); width != widths.end()) port.socketLinkWidth = width->second;
    return port;
}

ThunderboltSnapshot ThunderboltRegistry::snapshot() const {
    // No bus folder is treated like no widths here. The ports are read after this in a second
    // scan, so a link that comes up in between can show "CIO" with width 0, which the health
    // tracker counts as 1.
    const auto widths = readPortLinkWidth().value_or(std::map<int, int>{});
    ThunderboltSnapshot snapshot;
    for (const auto& properties : readThunderboltPorts())
        if (auto p = port(properties, widths)) snapshot.ports.push_back(std::move(*p));
    snapshot.treeDepth = treeDepth(switches());
    snapshot.hasPeerLink = hasXDomainLink();
    snapshot.bridgeActive = isBridgeLinkActive();
    return snapshot;
}

}  // namespace tarnwick
