// The interface address table from getifaddrs, with numeric host texts.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "service/LocalLinkInterfaces.hpp"

namespace tarnwick {

// Gives one entry per address record, not per interface: getifaddrs repeats a name for each
// address family, so callers can meet the same name several times.
std::vector<InterfaceAddressEntry> readInterfaceAddressTable() {
    ifaddrs* table = nullptr;
    if (::getifaddrs(&table) != 0 || table == nullptr) return {};
    std::vector<InterfaceAddressEntry> out;
    for (ifaddrs* it = table; it != nullptr; it = it->ifa_next) {
        InterfaceAddressEntry entry;
        entry.name = it->ifa_name ? it->ifa_name : "";
        entry.up = (it->ifa_flags & IFF_UP) != 0;
        entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        // Records without an IPv4 address, including those with a null address, still yield an
        // entry with name and flags, but ipv4 keeps its default.
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET) {
            char host[1025] = {};
            if (::getnameinfo(it->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                entry.ipv4 = std::string(host, ::strnlen(host, sizeof host));
        }
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(table);
    return out;
}

}  // namespace tarnwick
