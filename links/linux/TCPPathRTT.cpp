/*
 * Builds a reader that reports a TCP socket's smoothed round-trip time in seconds, but just when
 * the connection runs over the interface asked about. The reader holds the socket weakly and locks
 * it for the length of one call, so it does not keep the socket alive between calls. It answers
 * with no value when the socket is gone, the path differs or the kernel has no figure.
 */
#include "links/TCPPathRTT.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

namespace tarnwick {

namespace {

bool sameAddress(const sockaddr* a, const sockaddr_storage& b) {
    if (!a || a->sa_family != b.ss_family) return false;
    if (a->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr == reinterpret_cast<const sockaddr_in*>(&b)->sin_addr.s_addr;
    if (a->sa_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr,
                           sizeof(in6_addr)) == 0;
    return false;
}

bool pathGoesThrough(int fd, const std::string& interfaceName) {
    char bound[IFNAMSIZ] = {};
    socklen_t boundLength = sizeof bound;
    // A socket bound to a device is judged by that name alone; otherwise the interface must carry
    // the socket's local address.
    if (::getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, bound, &boundLength) == 0 && boundLength > 0 && bound[0] != '\0')
        return interfaceName == std::string(bound, strnlen(bound, sizeof bound));
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next)
        found = a->ifa_name && interfaceName == a->ifa_name && sameAddress(a->ifa_addr, local);
    ::freeifaddrs(list);
    return found;
}

}  // namespace

USBTransportTelemetry::PathRTTReader tcpPathRTTReader(std::weak_ptr<const SocketDescriptor> socket) {
    return [socket = std::move(socket)](const std::string& interfaceName) -> std::optional<double> {
        SharedSocket held = socket.lock();
        if (!held || interfaceName.empty() || !pathGoesThrough(held->get(), interfaceName)) return std::nullopt;
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(held->get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
        // Zero is taken as no sample yet, not as a path without delay.
        if (info.tcpi_rtt == 0) return std::nullopt;
        return double(info.tcpi_rtt) / 1e6;  // microseconds → seconds
    };
}

}  // namespace tarnwick
