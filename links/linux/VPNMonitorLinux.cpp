// Where the VPN monitor looks on Linux:
// - configured VPNs: NetworkManager's active connections of type "vpn" and
//   "wireguard", over the system bus;
// - network services: every interface under /sys/class/net, typed from sysfs
//   (PPP, tun/WireGuard tunnels, IPsec xfrm/vti), named after the connection
//   or the program that holds its tunnel device when known;
// - running applications: the processes under /proc;
// - opening an app: its desktop entry through the desktop's opener (xdg-open);
//   the network settings through the desktop's network settings tool.
// The stand-in a test host gets reads nothing of this machine and starts
// nothing; a test may point it at trees and a bus of its own.

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>

#include "links/ConnectionPaths.hpp"
#include "links/InterfaceKindReader.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/ProgramLaunch.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

const Log& vpnLog() {
    static const Log l("connection");
    return l;
}

constexpr int kARPHRD_PPP = 512;

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A folder that is missing or unreadable gives an empty list, and an error part-way keeps what was
// found so far; under /proc, processes may exit during the walk. The order is whatever the file
// system gives, so callers that need one sort for themselves.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
}

bool isNumber(const std::string& text) { return !text.empty() && std::all_of(text.begin(), text.end(), ::isdigit); }

// NetworkManager's active-connection states mapped onto the service status
// numbers (0 disconnected, 1 connecting, 2 connected, 3 disconnecting).
int64_t serviceStatus(uint32_t activeConnectionState) {
    switch (activeConnectionState) {
        case 1: return 1;  // activating
        case 2: return 2;  // activated
        case 3: return 3;  // deactivating
        default: return 0; // unknown, deactivated
    }
}

// Without an address this is the system bus. With one, the connection is built by hand:
// sd_bus_set_bus_client makes sd-bus do the Hello exchange that a message bus expects, and has to
// come before the start. The caller releases the returned bus.
sd_bus* openBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) return sd_bus_open_system(&bus) >= 0 ? bus : nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// No value means that NetworkManager could not be asked; an empty list means that it answered and
// no VPN is active. Callers can tell the two apart.
std::optional<std::vector<VPNMonitor::VPNServiceRecord>> networkManagerVPNs(const std::optional<std::string>& address) {
    sd_bus* bus = openBus(address);
    if (!bus) return std::nullopt;
    sd_bus_set_method_call_timeout(bus, 2'000'000);  // µs: a stuck daemon must not stall the main thread
    constexpr const char* service = "org.freedesktop.NetworkManager";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> paths;
    int r = sd_bus_get_property(bus, service, "/org/freedesktop/NetworkManager", service, "ActiveConnections", &error, &reply, "ao");
    if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "o") >= 0) {
        // sd-bus returns a pointer into the reply, so each path is copied before the message is
        // released.
        const char* path = nullptr;
        while (sd_bus_message_read(reply, "o", &path) > 0) paths.emplace_back(path);
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) {
        sd_bus_unref(bus);
        return std::nullopt;
    }
    std::vector<VPNMonitor::VPNServiceRecord> records;
    constexpr const char* active = "org.freedesktop.NetworkManager.Connection.Active";
    // Reads one string property. sd-bus allocates the value, so it is freed here once copied. A
    // connection that went away since the list was read gives no value.
    auto text = [&](const std::string& path, const char* member) -> std::optional<std::string> {
        char* value = nullptr;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        std::optional<std::string> out;
        if (sd_bus_get_property_string(bus, service, path.c_str(), active, member, &e, &value) >= 0 && value) out = value;
        free(value);
        sd_bus_error_free(&e);
        return out;
    };
    for (const auto& path : paths) {
        auto type = text(path, "Type");
        // An unreadable type compares unequal to both names, so that connection is skipped too.
        if (type != "vpn" && type != "wireguard") continue;
        VPNMonitor::VPNServiceRecord record;
        record.serviceID = text(path, "Uuid").value_or(path);
        record.userDefinedName = text(path, "Id");
        if (type == "wireguard") record.subType = "wireguard";
        uint32_t state = 0;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        // An unreadable state keeps the record, with a default status instead of a number from
        // NetworkManager.
        if (sd_bus_get_property_trivial(bus, service, path.c_str(), active, "State", &e, 'u', &state) >= 0)
            record.vpnState = VPNMonitor::ServiceVPNState{serviceStatus(state)};
        else
            record.vpnState = VPNMonitor::ServiceVPNState{};
        sd_bus_error_free(&e);
        records.push_back(std::move(record));
    }
    sd_bus_unref(bus);
    return records;
}

// An empty file has no first line and gives no value; a file that starts with a line break gives
// an empty string.
std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// Which program holds each tun device: the "iff:" line of a /dev/net/tun
// descriptor's fdinfo names the interface.
std::map<std::string, std::string> tunnelOwners(const fs::path& proc) {
    std::map<std::string, std::string> owners;
    for (const auto& process : entries(proc)) {
        if (!isNumber(process.filename().string())) continue;
        for (const auto& info : entries(process / "fdinfo")) {
            std::ifstream in(info);
            std::string line;
            while (std::getline(in, line)) {
                if (!startsWith(line, "iff:")) continue;
                std::string name(line.substr(4));
                // For "iff:" followed by a tab and "tun0", substr leaves the tab and the name, the
                // first other character is at 1, and the erase leaves "tun0". With blanks alone
                // the search gives npos, everything is erased, and the empty name is refused
                // below.
                name.erase(0, name.find_first_not_of(" \t"));
                // The first process found holding a device gives it its name; a later holder does
                // not replace it.
                if (auto comm = firstLine(process / "comm"); comm && !name.empty() && !owners.count(name)) owners[name] = *comm;
            }
        }
    }
    return owners;
}

// The checks go from what the kernel reports to the bare name: the hardware type finds PPP,
// tun_flags exists for tun and tap devices, and WireGuard shows itself through DEVTYPE. The xfrm
// and vti interfaces are told by their name prefix alone, once the rest has not matched.
NetworkInterfaceType interfaceType(const fs::path& folder, const std::string& name) {
    if (auto type = readSysfsText(folder / "type"); type && isNumber(*type) && std::stoi(*type) == kARPHRD_PPP)
        return NetworkInterfaceType::ppp;
    std::error_code ec;
    if (fs::exists(folder / "tun_flags", ec)) return NetworkInterfaceType::tunnel;
    std::ifstream uevent(folder / "uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line == "DEVTYPE=wireguard") return NetworkInterfaceType::tunnel;
    if (startsWith(name, "xfrm") || startsWith(name, "vti")) return NetworkInterfaceType::ipsec;
    return NetworkInterfaceType::other;
}

// The interfaces under `sysfs`; a tunnel is named after the program under
// `proc` that holds it, when a process tree is given.
std::vector<VPNMonitor::NetworkService> linuxNetworkServices(const fs::path& sysfs, const std::optional<fs::path>& proc) {
    struct Found {
        long index;
        VPNMonitor::NetworkService service;
    };
    std::vector<Found> found;
    std::optional<std::map<std::string, std::string>> owners;
    for (const auto& folder : entries(sysfs / "class/net")) {
        const std::string name = folder.filename().string();
        VPNMonitor::NetworkService s;
        s.serviceID = name;
        s.bsdName = name;
        s.name = name;
        s.interfaceType = interfaceType(folder, name);
        if (auto flags = readSysfsText(folder / "flags")) {
            try {
                // For example "0x1003" has bit 0 set and counts as enabled, while "0x1002" does
                // not. Text that is no hex number throws and counts as disabled.
                s.enabled = (std::stoul(*flags, nullptr, 16) & 0x1) != 0;  // IFF_UP
            } catch (...) {
                s.enabled = false;
            }
        }
        if (s.interfaceType == NetworkInterfaceType::tunnel && proc) {
            // Walking the descriptors of all processes is costly, so it happens at the first
            // tunnel and the result serves the later ones; without a tunnel it does not happen.
            if (!owners) owners = tunnelOwners(*proc);
            if (auto it = owners->find(name); it != owners->end()) s.name = it->second;
        }
        long index = 0;
        if (auto text = readSysfsText(folder / "ifindex"); text && isNumber(*text)) index = std::stol(*text);
        found.push_back({index, std::move(s)});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.index < b.index; });
    std::vector<VPNMonitor::NetworkService> out;
    for (auto& f : found) out.push_back(std::move(f.service));
    return out;
}

std::vector<VPNMonitor::RunningApplication> linuxProcesses(const fs::path& proc) {
    std::vector<std::pair<long, VPNMonitor::RunningApplication>> found;
    for (const auto& process : entries(proc)) {
        const std::string pid = process.filename().string();
        if (!isNumber(pid)) continue;
        VPNMonitor::RunningApplication app;
        app.localizedName = firstLine(process / "comm");
        std::error_code ec;
        // The exe link of another user's process is often unreadable; the first argument of the
        // command line then supplies the name. "/usr/bin/foo" followed by a NUL and "--bar" gives
        // "foo".
        const fs::path exe = fs::read_symlink(process / "exe", ec);
        if (!ec && !exe.empty()) app.bundleIdentifier = exe.filename().string();
        else if (auto cmdline = firstLine(process / "cmdline"); cmdline && !cmdline->empty())
            app.bundleIdentifier = fs::path(cmdline->substr(0, cmdline->find('\0'))).filename().string();
        // Kernel threads have neither an executable nor a command line.
        if (!app.bundleIdentifier || app.bundleIdentifier->empty()) continue;
        // Sorted as numbers, process 9 comes before 10; the folder names as text would put it
        // after.
        found.emplace_back(std::stol(pid), std::move(app));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VPNMonitor::RunningApplication> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// A tree a test made for the stand-in; none when `given` is this machine's own
// folder, which the stand-in never reads.
std::optional<fs::path> testsOwnTree(const fs::path& given, const fs::path& machine) {
    // Resolving links and ".." catches a path that reaches the machine's folder under another
    // spelling. If the path cannot be resolved, the comparison is by text alone.
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(given, ec);
    if ((ec ? given.lexically_normal() : resolved) == machine) return std::nullopt;
    return given;
}

// The desktop entry of an application identifier, in the XDG data folders.
std::optional<fs::path> desktopEntry(const std::string& id) {
    // The identifier becomes a file name. With no slash and no leading dot allowed, "../x" is
    // refused and the lookup stays in the applications folders.
    static const std::regex safe("^[A-Za-z0-9][A-Za-z0-9._-]*$");
    if (!std::regex_match(id, safe)) return std::nullopt;
    std::vector<fs::path> dirs;
    // The order of the folders decides, since the first hit wins: the user's own folder, then the
    // shared ones, then the Flatpak exports. A user's entry thus hides a system one of the same
    // name.
    if (auto home = Environment::get("XDG_DATA_HOME"); home && !home->empty()) dirs.emplace_back(*home);
    else dirs.push_back(HomePaths::home() / ".local/share");
    std::stringstream shared(Environment::value("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    for (std::string dir; std::getline(shared, dir, ':');)
        if (!dir.empty()) dirs.emplace_back(dir);
    dirs.emplace_back("/var/lib/flatpak/exports/share");
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& dir : dirs) {
        // "Foo" tries Foo.desktop and then foo.desktop in one folder before the next folder gets
        // its turn.
        for (const auto& candidate : {id, lower}) {
            std::error_code ec;
            fs::path file = dir / "applications" / (candidate + ".desktop");
            if (fs::is_regular_file(file, ec)) return file;
        }
    }
    return std::nullopt;
}

}  // namespace

VPNMonitor::System VPNMonitor::System::onLinux() { return onLinux(LinuxRoots{}); }

// The functions hold their own copies of the roots and read nothing until called; each call takes
// a fresh look, with no state kept between calls.
VPNMonitor::System VPNMonitor::System::onLinux(LinuxRoots roots) {
    System s;
    s.vpnServices = [address = roots.busAddress]() -> std::optional<std::vector<VPNServiceRecord>> {
        return networkManagerVPNs(address);
    };
    s.networkServices = [roots]() -> std::optional<std::vector<NetworkService>> {
        return linuxNetworkServices(roots.sysfs, roots.proc);
    };
    s.servicesWithIPv4 = []() -> std::optional<std::vector<std::string>> {
        std::vector<std::string> names;
        // An interface with several addresses comes up once for each of them, but its name is
        // listed once.
        for (const auto& i : ConnectionDiagnostics::ipv4AddressesByInterface())
            if (std::find(names.begin(), names.end(), i.name) == names.end()) names.push_back(i.name);
        return names;
    };
    s.tunnelInterfacesWithIPv4 = [] {
        std::vector<std::string> names;
        for (const auto& i : ConnectionDiagnostics::ipv4AddressesByInterface())
            if ((startsWith(i.name, "utun") || startsWith(i.name, "tun")) && std::find(names.begin(), names.end(), i.name) == names.end())
                names.push_back(i.name);
        return names;
    };
    s.runningApplications = [roots] { return linuxProcesses(roots.proc); };
    s.openApplication = [](const std::string& id) {
        auto entry = desktopEntry(id);
        if (!entry) return false;
        vpnLog().info("vpn: opening {}", entry->string());
        return spawnDetached({"xdg-open", entry->string()});
    };
    s.openNetworkSettings = [] {
        // The network settings of the common desktops, then NetworkManager's own editor.
        const std::vector<std::vector<std::string>> tools{
            {"gnome-control-center", "network"}, {"systemsettings", "kcm_networkmanagement"}, {"nm-connection-editor"}};
        // A tool that is installed but cannot be started passes the turn to the next one in the
        // list.
        for (const auto& tool : tools) {
            if (onPath(tool[0]) && spawnDetached(tool)) return;
        }
        vpnLog().notice("vpn: no network settings tool found");
    };
    return s;
}

VPNMonitor::System VPNMonitor::System::inert() {
    System s;
    // No value, unlike the empty lists below: the VPNs could not be asked for, which differs from
    // finding none.
    s.vpnServices = [] { return std::optional<std::vector<VPNServiceRecord>>(); };
    s.networkServices = [] { return std::optional<std::vector<NetworkService>>(std::vector<NetworkService>{}); };
    s.servicesWithIPv4 = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
    s.tunnelInterfacesWithIPv4 = [] { return std::vector<std::string>{}; };
    s.runningApplications = [] { return std::vector<RunningApplication>{}; };
    s.openApplication = [](const std::string&) { return false; };
    s.openNetworkSettings = [] {};
    return s;
}

VPNMonitor::System VPNMonitor::System::inert(LinuxRoots roots) {
    // Starts from the inert set and swaps in just the sources a test supplied; opening
    // applications and settings stays without effect.
    System s = inert();
    const LinuxRoots machine;
    const auto sysfs = testsOwnTree(roots.sysfs, machine.sysfs);
    const auto proc = testsOwnTree(roots.proc, machine.proc);
    // Without an address networkManagerVPNs would go to the system bus, so the inert answer stays
    // in place.
    if (roots.busAddress) s.vpnServices = [address = roots.busAddress] { return networkManagerVPNs(address); };
    if (sysfs) {
        // With no process tree of the test's own, tunnels keep their interface names.
        s.networkServices = [sysfs = *sysfs, proc]() -> std::optional<std::vector<NetworkService>> {
            return linuxNetworkServices(sysfs, proc);
        };
    }
    if (proc) s.runningApplications = [proc = *proc] { return linuxProcesses(proc); };
    return s;
}

}  // namespace tarnwick
