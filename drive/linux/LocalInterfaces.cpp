// The interface list and the cable test over getifaddrs and sysfs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include "drive/CableRoute.hpp"
#include "links/USBLinkDetector.hpp"

namespace tarnwick::CableRoute {

std::vector<Interface> localInterfaces() {
    std::vector<Interface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (auto* e = list; e; e = e->ifa_next) {
        if (!(e->ifa_flags & IFF_UP) || (e->ifa_flags & IFF_LOOPBACK)) continue;
        if (!e->ifa_addr || e->ifa_addr->sa_family != AF_INET || !e->ifa_netmask || !e->ifa_name) continue;
        char address[INET_ADDRSTRLEN] = {};
        char netmask[INET_ADDRSTRLEN] = {};
        const auto* a = reinterpret_cast<const sockaddr_in*>(e->ifa_addr);
        const auto* m = reinterpret_cast<const sockaddr_in*>(e->ifa_netmask);
        if (!inet_ntop(AF_INET, &a->sin_addr, address, sizeof address)) continue;
        if (!inet_ntop(AF_INET, &m->sin_addr, netmask, sizeof netmask)) continue;
        out.push_back({e->ifa_name, address, netmask});
    }
    freeifaddrs(list);
    return out;
}

bool isCableInterface(const std::string& name) {
    if (name.starts_with("bridge") || name.starts_with("thunderbolt")) return true;
    return USBLinkDetector::deviceSpeedForInterface(name).has_value();
}

}  // namespace tarnwick::CableRoute
