#include "links/ConnectionPaths.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "links/InterfaceKindReader.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::string_view toString(ConnectionPathKind kind) {
    switch (kind) {
        case ConnectionPathKind::thunderbolt: return "thunderbolt";
        case ConnectionPathKind::usb: return "usb";
        case ConnectionPathKind::ethernet: return "ethernet";
        case ConnectionPathKind::wifi: return "wifi";
    }
    return "wifi";
}

std::optional<ConnectionPathKind> connectionPathKindFromString(std::string_view text) {
    for (auto k : {ConnectionPathKind::thunderbolt, ConnectionPathKind::usb, ConnectionPathKind::ethernet, ConnectionPathKind::wifi}) {
        if (toString(k) == text) return k;
    }
    return std::nullopt;
}

int rank(ConnectionPathKind kind) {
    switch (kind) {
        case ConnectionPathKind::thunderbolt: return 3;
        case ConnectionPathKind::usb: return 2;
        case ConnectionPathKind::ethernet: return 1;
        case ConnectionPathKind::wifi: return 0;
    }
    return 0;
}

std::string_view toString(ConnectionPathPreference preference) {
    switch (preference) {
        case ConnectionPathPreference::automatic: return "automatic";
        case ConnectionPathPreference::wired: return "wired";
        case ConnectionPathPreference::thunderbolt: return "thunderbolt";
        case ConnectionPathPreference::usb: return "usb";
        case ConnectionPathPreference::ethernet: return "ethernet";
        case ConnectionPathPreference::wifi: return "wifi";
    }
    return "automatic";
}

std::optional<ConnectionPathPreference> connectionPathPreferenceFromString(std::string_view text) {
    for (auto p : {ConnectionPathPreference::automatic, ConnectionPathPreference::wired, ConnectionPathPreference::thunderbolt,
                   ConnectionPathPreference::usb, ConnectionPathPreference::ethernet, ConnectionPathPreference::wifi}) {
        if (toString(p) == text) return p;
    }
    return std::nullopt;
}

std::optional<ConnectionPathPreference> connectionPathPreferenceFromTypedText(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view t = *text;
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    std::string word;
    for (unsigned char c : t) {
        if (c == ' ' || c == '-' || c == '_') continue;
        word.push_back(static_cast<char>(std::tolower(c)));
    }
    using P = ConnectionPathPreference;
    static const std::map<std::string, P, std::less<>> words = {
        {"auto", P::automatic}, {"automatic", P::automatic}, {"automatico", P::automatic}, {"best", P::automatic},
        {"alwaysavailable", P::automatic}, {"sempredisponibile", P::automatic},
        {"wired", P::wired}, {"cable", P::wired}, {"cabled", P::wired}, {"cableonly", P::wired},
        {"solocavo", P::wired}, {"onlycable", P::wired},
        {"tb", P::thunderbolt}, {"thunderbolt", P::thunderbolt}, {"thunderboltbridge", P::thunderbolt}, {"bridge", P::thunderbolt},
        {"usb", P::usb}, {"usb4", P::usb}, {"usbc", P::usb}, {"directusb", P::usb},
        {"ethernet", P::ethernet}, {"eth", P::ethernet}, {"lan", P::ethernet},
        {"wifi", P::wifi}, {"wireless", P::wifi}, {"wlan", P::wifi},
    };
    auto it = words.find(word);
    if (it == words.end()) return std::nullopt;
    return it->second;
}

bool admits(ConnectionPathPreference preference, ConnectionPathKind kind) {
    switch (preference) {
        case ConnectionPathPreference::automatic: return true;
        case ConnectionPathPreference::wired: return kind != ConnectionPathKind::wifi;
        case ConnectionPathPreference::thunderbolt: return kind == ConnectionPathKind::thunderbolt;
        case ConnectionPathPreference::usb: return kind == ConnectionPathKind::usb;
        case ConnectionPathPreference::ethernet: return kind == ConnectionPathKind::ethernet;
        case ConnectionPathPreference::wifi: return kind == ConnectionPathKind::wifi;
    }
    return false;
}

bool PathIPv4::isPrivate() const {
    return bytes[0] == 10 || (bytes[0] == 172 && bytes[1] >= 16 && bytes[1] <= 31) || (bytes[0] == 192 && bytes[1] == 168);
}

bool PathIPv4::isLinkLocal() const { return bytes[0] == 169 && bytes[1] == 254; }

std::optional<PathIPv4> parseIPv4Octets(std::string_view text) {
    auto parts = splitKeepingEmpty(text, '.');
    if (parts.size() != 4) return std::nullopt;
    PathIPv4 ip;
    for (size_t i = 0; i < 4; ++i) {
        auto part = parts[i];
        if (part.empty()) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + unsigned(c - '0');
            if (value > 255) return std::nullopt;
        }
        ip.bytes[i] = static_cast<uint8_t>(value);
    }
    return ip;
}

size_t ConnectionCandidateHash::operator()(const ConnectionCandidate& c) const {
    std::hash<std::string> h;
    size_t seed = h(c.localInterfaceName);
    for (size_t v : {h(c.localIP), h(c.receiverIP), std::hash<int>()(static_cast<int>(c.kind))}) {
        seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

namespace ConnectionDiagnostics {

std::vector<LocalInterface> ipv4AddressesByInterface() {
    std::vector<LocalInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        char host[16] = {};
        if (::getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0) continue;
        out.push_back({a->ifa_name, host});
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<std::string> sourceAddressToward(const std::string& receiverIP) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);  // a datagram socket's connect only picks the route
    if (::inet_pton(AF_INET, receiverIP.c_str(), &to.sin_addr) != 1) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &length) == 0 && from.sin_addr.s_addr != 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text)) out = std::string(text);
    }
    ::close(fd);
    return out;
}

std::optional<std::string> interfaceToward(const std::string& receiverIP) {
    const std::optional<std::string> source = sourceAddressToward(receiverIP);
    if (!source) return std::nullopt;
    in_addr local{};
    if (::inet_pton(AF_INET, source->c_str(), &local) != 1) return std::nullopt;
    std::optional<std::string> name;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    for (ifaddrs* a = list; a && !name; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        if (reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == local.s_addr) name = a->ifa_name;
    }
    ::freeifaddrs(list);
    return name;
}

std::map<std::string, ConnectionPathKind> interfaceKindsByName(const std::string& sysfsRoot) {
    std::map<std::string, ConnectionPathKind> out;
    for (const auto& [name, kind] : InterfaceKindReader(sysfsRoot).kindsByName()) {
        if (kind == InterfaceHardwareKind::wifi) out[name] = ConnectionPathKind::wifi;
        if (kind == InterfaceHardwareKind::ethernet) out[name] = ConnectionPathKind::ethernet;
    }
    return out;
}

std::map<std::string, ConnectionPathKind> interfaceKindsByName() { return interfaceKindsByName("/sys"); }

bool isNumberedBridgeBelow100(std::string_view name) {
    if (!startsWith(name, "bridge")) return false;
    const std::string_view digits = name.substr(6);
    if (digits.empty() || digits.size() > 9) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value < 100;
}

bool isThunderboltBridgeName(std::string_view name) {
    return startsWith(name, "thunderbolt") || isNumberedBridgeBelow100(name);
}

std::optional<ConnectionPathKind> pathKind(std::string_view name, std::string_view ip,
                                           const std::map<std::string, ConnectionPathKind>& hardwareKinds) {
    auto parsed = parseIPv4Octets(ip);
    bool linkLocal = parsed && parsed->isLinkLocal();
    // Linux names the same links differently: "thunderbolt0" is a Thunderbolt
    // bridge; USB network cables show up as "usb0" or "enx<mac>" (covered by
    // the "en" rule).
    if (isThunderboltBridgeName(name) && linkLocal) return ConnectionPathKind::thunderbolt;
    if ((startsWith(name, "en") || startsWith(name, "eth") || startsWith(name, "usb")) && linkLocal) return ConnectionPathKind::usb;
    if (!parsed || !parsed->isPrivate()) return std::nullopt;
    if (auto it = hardwareKinds.find(std::string(name)); it != hardwareKinds.end()) {
        if (it->second == ConnectionPathKind::ethernet || it->second == ConnectionPathKind::wifi) return it->second;
    }
    if (startsWith(name, "en") || startsWith(name, "eth")) return ConnectionPathKind::ethernet;
    return std::nullopt;
}

std::vector<ConnectionCandidate> candidates(const ReceiverAddresses& receiver, const std::vector<LocalInterface>& interfaces,
                                            const std::map<std::string, ConnectionPathKind>& hardwareKinds) {
    auto advertised = [&](ConnectionPathKind kind) -> const std::string& {
        switch (kind) {
            case ConnectionPathKind::thunderbolt: return receiver.thunderboltIP;
            case ConnectionPathKind::usb: return receiver.usbIP;
            case ConnectionPathKind::ethernet: return receiver.ethernetIP;
            case ConnectionPathKind::wifi: return receiver.wifiIP;
        }
        return receiver.wifiIP;
    };

    struct PoolEntry {
        std::string text;
        PathIPv4 ip;
    };
    std::vector<PoolEntry> pool;
    std::vector<std::string> sources = {receiver.thunderboltIP, receiver.usbIP, receiver.ethernetIP,
                                        receiver.wifiIP,        receiver.networkIP, receiver.preferredIP};
    sources.insert(sources.end(), receiver.resolvedIPv4Addresses.begin(), receiver.resolvedIPv4Addresses.end());
    for (const auto& text : sources) {
        auto ip = parseIPv4Octets(text);
        if (!ip) continue;
        if (std::any_of(pool.begin(), pool.end(), [&](const PoolEntry& e) { return e.text == text; })) continue;
        pool.push_back({text, *ip});
    }

    std::vector<ConnectionCandidate> out;
    std::set<std::string> seen;
    for (const auto& iface : interfaces) {
        auto kind = pathKind(iface.name, iface.ip, hardwareKinds);
        auto local = parseIPv4Octets(iface.ip);
        if (!kind || !local) continue;
        std::vector<std::string> chosen;
        if (*kind == ConnectionPathKind::ethernet || *kind == ConnectionPathKind::wifi) {
            std::vector<const PoolEntry*> privateOnes;
            for (const auto& e : pool) {
                if (e.ip.isPrivate()) privateOnes.push_back(&e);
            }
            std::vector<std::string> sameNet;
            for (const auto* e : privateOnes) {
                if (std::equal(e->ip.bytes.begin(), e->ip.bytes.begin() + 3, local->bytes.begin())) sameNet.push_back(e->text);
            }
            if (sameNet.empty()) {
                for (const auto* e : privateOnes) chosen.push_back(e->text);
            } else {
                chosen = std::move(sameNet);
            }
        } else {
            for (const auto& e : pool) {
                if (e.ip.isLinkLocal()) chosen.push_back(e.text);
            }
        }
        std::vector<std::string> targets;
        targets.push_back(advertised(*kind));
        targets.insert(targets.end(), chosen.begin(), chosen.end());
        for (const auto& target : targets) {
            if (!parseIPv4Octets(target) || target == iface.ip) continue;
            std::string key = std::string(toString(*kind)) + "|" + iface.name + "|" + iface.ip + "|" + target;
            if (!seen.insert(key).second) continue;
            out.push_back({iface.name, iface.ip, target, *kind});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const ConnectionCandidate& a, const ConnectionCandidate& b) {
        if (rank(a.kind) != rank(b.kind)) return rank(a.kind) > rank(b.kind);
        if (a.localInterfaceName != b.localInterfaceName) return a.localInterfaceName < b.localInterfaceName;
        return a.receiverIP < b.receiverIP;
    });
    return out;
}

std::optional<std::string> interfaceName(std::string_view forIP, const std::vector<LocalInterface>& in) {
    if (forIP.empty()) return std::nullopt;
    for (const auto& e : in) {
        if (e.ip == forIP) return e.name;
    }
    return std::nullopt;
}

std::string scopedReceiverAddress(const std::string& receiverIP, const std::string& localIP,
                                  const std::vector<LocalInterface>& interfaces) {
    if (receiverIP.find('%') != std::string::npos) return receiverIP;
    auto ip = parseIPv4Octets(receiverIP);
    if (ip && ip->isLinkLocal()) {
        auto name = interfaceName(localIP, interfaces);
        if (name && startsWith(*name, "bridge")) return receiverIP + "%" + *name;
    }
    return receiverIP;
}

bool sameSubnet24(std::string_view a, std::string_view b) {
    auto split = [](std::string_view t) {
        std::vector<std::string_view> parts;
        for (auto p : splitKeepingEmpty(t, '.')) {
            if (!p.empty()) parts.push_back(p);
        }
        return parts;
    };
    auto pa = split(a);
    auto pb = split(b);
    if (pa.size() != 4 || pb.size() != 4) return false;
    return pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2];
}

std::optional<NetworkInterface> networkInterface(const std::string& named) {
    unsigned index = ::if_nametoindex(named.c_str());
    if (index == 0) return std::nullopt;
    return NetworkInterface{named, index};
}

const Log& connectionLog() {
    static const Log* log = new Log("connection");
    return *log;
}

}  // namespace ConnectionDiagnostics
}  // namespace tarnwick
