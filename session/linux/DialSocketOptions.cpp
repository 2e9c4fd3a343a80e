// The socket options of the session's dial: local endpoint reuse, the service
// class and the local source address (port 0).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/errqueue.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "session/ReceiverDialConnection.hpp"

namespace tarnwick {

int prepareDialSocket(int fd, const std::string& localAddress, DialServiceClass serviceClass) {
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return errno;
    const int tos = ipTypeOfService(serviceClass);
    if (::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) return errno;
    if (::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &one, sizeof one) != 0) return errno;
    if (localAddress.empty()) return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1) return EINVAL;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return errno;
    return 0;
}

bool dialRefusedByProhibition(int fd) {
    for (int round = 0; round < 8; ++round) {
        char control[512];
        char data[64];
        iovec io{data, sizeof data};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            sock_extended_err e{};
            std::memcpy(&e, CMSG_DATA(c), sizeof e);
            const bool prohibited = e.ee_code == ICMP_NET_ANO || e.ee_code == ICMP_HOST_ANO || e.ee_code == ICMP_PKT_FILTERED;
            if (e.ee_origin == SO_EE_ORIGIN_ICMP && e.ee_type == ICMP_DEST_UNREACH && prohibited) return true;
        }
    }
    return false;
}

}  // namespace tarnwick
