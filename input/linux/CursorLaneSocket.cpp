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

std::unique_ptr<CursorLaneSocket> CursorLaneSocket::open(const std::string& host, uint16_t port, std::string& error) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        error = "not an address: " + host;
        return nullptr;
    }
    const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    const int tos = kCursorLaneTypeOfService;
    const int rc = address.ss_family == AF_INET ? ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos)
                                                : ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
    if (rc != 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CursorLaneSocket>(new CursorLaneSocket(fd));
}

CursorLaneSocket::~CursorLaneSocket() { ::close(fd_); }

bool CursorLaneSocket::send(ByteView datagram) {
    return ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(datagram.size());
}

}  // namespace tarnwick
