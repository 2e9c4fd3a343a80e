/*
 * Classifies network interfaces by reading the sysfs tree below a configurable root, and keeps no
 * state besides that root, so each call sees the tree as it is then. One path lists class/net and
 * sorts names into wifi, ethernet or other from marker entries and the link type. The other
 * resolves an interface to its device folder, climbs towards the root and looks for a USB role on
 * the way. File system errors turn into empty results or a missing marker.
 */
#include "links/InterfaceKindReader.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// ARPHRD_ETHER: the link type of Ethernet-framed interfaces.
constexpr const char* kEthernetLinkType = "1";

// The name becomes one path component below class/net, so "eth0" passes while "..", "a/b" and an
// empty name are refused.
bool isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// An empty or blank file gives an empty string, not nullopt; "1\n" gives "1", which lets callers
// compare whole values.
std::optional<std::string> readSysfsText(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    if (in.bad()) return std::nullopt;
    return text;
}

InterfaceKindReader::InterfaceKindReader(fs::path sysfsRoot) : root_(std::move(sysfsRoot)) {}

std::vector<std::string> InterfaceKindReader::interfaceNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder gives an empty list, and an error midway ends the walk with the names found
    // so far.
    for (fs::directory_iterator it(root_ / "class" / "net", ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<InterfaceHardwareKind> InterfaceKindReader::kind(const std::string& name) const {
    if (!isSafeName(name)) return std::nullopt;
    fs::path folder = root_ / "class" / "net" / name;
    if (!pathExists(folder)) return std::nullopt;
    // A wireless interface carries a "wireless" folder (or a link to its radio).
    if (pathExists(folder / "wireless") || pathExists(folder / "phy80211")) return InterfaceHardwareKind::wifi;
    // Wi-Fi has to be ruled out first, since wireless interfaces commonly report link type 1 as
    // well. An unreadable type compares unequal and falls through to other.
    if (readSysfsText(folder / "type") == std::optional<std::string>(kEthernetLinkType)) return InterfaceHardwareKind::ethernet;
    return InterfaceHardwareKind::other;
}

std::map<std::string, InterfaceHardwareKind> InterfaceKindReader::kindsByName() const {
    std::map<std::string, InterfaceHardwareKind> kinds;
    for (const auto& name : interfaceNames()) {
        auto k = kind(name);
        // The kind can be empty here if the interface disappeared after it was listed.
        if (k && *k != InterfaceHardwareKind::other) kinds[name] = *k;
    }
    return kinds;
}

std::vector<fs::path> InterfaceKindReader::deviceChain(const std::string& name, size_t limit) const {
    std::vector<fs::path> chain;
    if (!isSafeName(name)) return chain;
    std::error_code ec;
    fs::path rootCanonical = fs::canonical(root_, ec);
    if (ec) return chain;
    fs::path own = fs::canonical(root_ / "class" / "net" / name, ec);
    if (ec) return chain;
    // In real sysfs class/net/IF links into the device tree. A plain folder
    // (as some fake trees have) reaches its device through the "device" link.
    fs::path start = own;
    // A resolved link has its parent in the device tree; only a plain folder still sits directly
    // in class/net.
    if (own.parent_path() == fs::canonical(root_ / "class" / "net", ec) && !ec) {
        chain.push_back(own);
        std::error_code linkEc;
        fs::path device = fs::canonical(own / "device", linkEc);
        if (linkEc) return chain;
        start = device;
    }
    // With root /sys, a start of /sys/devices/a/net/eth0 yields that folder, then net, a and
    // devices. The root itself gives "." and ends the climb, as does a device outside the tree.
    for (fs::path p = start; chain.size() < limit; p = p.parent_path()) {
        auto rel = p.lexically_relative(rootCanonical);
        if (rel.empty() || rel == "." || *rel.begin() == "..") break;
        chain.push_back(p);
        if (p == p.parent_path()) break;
    }
    return chain;
}

bool InterfaceKindReader::isUSBNetworkInterface(const std::string& name) const {
    auto chain = deviceChain(name);
    // Entry 0 is the interface's own folder, whose name could be mistaken for a USB role.
    for (size_t i = 1; i < chain.size(); ++i) {
        const auto& entry = chain[i];
        auto role = usbRole(entry);
        if (role == USBEntryRole::hostDevice || role == USBEntryRole::deviceInterface) return true;
    }
    return false;
}

USBEntryRole InterfaceKindReader::usbRole(const fs::path& folder) {
    std::string base = folder.filename().string();
    // Root hubs are "usbN". (Network interfaces may carry that name too, so
    // walks up from an interface start above its own folder.)
    if (startsWith(base, "usb") && base.size() > 3 &&
        std::all_of(base.begin() + 3, base.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return USBEntryRole::hostController;
    }
    if (base == "gadget" || startsWith(base, "gadget.")) return USBEntryRole::deviceInterface;
    // A USB function folder such as 1-2:1.0 lacks these numbers; its parent 1-2 has them. Root
    // hubs have them too, so the name test must come first.
    if (pathExists(folder / "devnum") && pathExists(folder / "busnum")) return USBEntryRole::hostDevice;
    return USBEntryRole::none;
}

}  // namespace tarnwick
