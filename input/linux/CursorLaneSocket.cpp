// The cursor lane's socket over POSIX UDP.
#include "input/CursorLaneSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

// Fills `address` with `host` and `port`; its length, or 0 when `host` is not an address.
socklen_t socketAddress(const std::string& host, uint16_t port, sockaddr_storage& address) {
    // Zeroing first leaves the fields not set below, such as an IPv6 scope, at 0. The parser takes
    // numeric addresses only, so a name such as "localhost" gives 0 and no lookup can block the
    // caller.
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

}  // namespace

// An empty local address skips the bind below, leaving the kernel to pick the source address at
// connect.
std::unique_ptr<CursorLaneSocket> CursorLaneSocket::open(const std::string& host, uint16_t port, std::string& error) {
    return open(host, port, std::string(), error);
}

std::unique_ptr<CursorLaneSocket> CursorLaneSocket::open(const std::string& host, uint16_t port,
                                                         const std::string& localAddress, std::string& error) {
    sockaddr_storage address{};
    const socklen_t length = socketAddress(host, port, address);
    if (length == 0) {
        error = "not an address: " + host;
        return nullptr;
    }
    // Non-blocking, so a full send buffer makes send() return at once instead of stalling the
    // caller.
    const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // The option's level and name depend on the address family. A failure is kept in rc and
    // handled at the connect step.
    const int tos = kCursorLaneTypeOfService;
    const int rc = address.ss_family == AF_INET ? ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos)
                                                : ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
    if (rc == 0 && !localAddress.empty()) {
        sockaddr_storage local{};
        // Port 0 lets the kernel choose the local port. The families must match: an IPv6 local
        // address with an IPv4 host is refused here. The bind has to precede connect, which would
        // otherwise fix the source itself.
        const socklen_t localLength = socketAddress(localAddress, 0, local);
        if (localLength == 0 || local.ss_family != address.ss_family) {
            error = "not a local address for " + host + ": " + localAddress;
            ::close(fd);
            return nullptr;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
            // The text is taken before close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
    }
    // If rc already failed, connect is skipped and errno still belongs to setsockopt. On UDP
    // connect sends nothing; it fixes the peer, so send() needs no address.
    if (rc != 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CursorLaneSocket>(new CursorLaneSocket(fd));
}

CursorLaneSocket::~CursorLaneSocket() { ::close(fd_); }

bool CursorLaneSocket::send(ByteView datagram) {
    // A full buffer or a pending socket error gives -1 and so false; that datagram is dropped, not
    // queued.
    return ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(datagram.size());
}

}  // namespace tarnwick
