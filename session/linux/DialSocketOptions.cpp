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

// Returns 0 or an errno value and leaves the descriptor open on failure, so the caller still owns
// it. It belongs before the connect: the bind picks the source address, and address reuse has to
// be set before that bind to count.
int prepareDialSocket(int fd, const std::string& localAddress, DialServiceClass serviceClass) {
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return errno;
    const int tos = ipTypeOfService(serviceClass);
    if (::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) return errno;
    // Makes the kernel queue ICMP errors with their sender on this socket; dialProhibitedBy reads
    // that queue and would find nothing there otherwise.
    if (::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &one, sizeof one) != 0) return errno;
    if (localAddress.empty()) return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    // inet_pton does not set errno for text that is no IPv4 address, so a value such as "::1" is
    // answered with EINVAL here.
    if (::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1) return EINVAL;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return errno;
    return 0;
}

namespace {

// The address of an ICMP error's sender; empty when it is not IPv4.
std::string offenderOf(const sock_extended_err& error, const cmsghdr* message) {
    const auto* offender = reinterpret_cast<const sockaddr*>(
        reinterpret_cast<const char*>(CMSG_DATA(message)) + sizeof(sock_extended_err));
    // The length is tested first, so the family is read only when a whole IPv4 address fits behind
    // the error record.
    if (message->cmsg_len < CMSG_LEN(sizeof error + sizeof(sockaddr_in)) || offender->sa_family != AF_INET) return {};
    sockaddr_in address{};
    std::memcpy(&address, offender, sizeof address);
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return {};
    return text;
}

// Whether an address is this computer's: loopback, or the socket's own.
bool isThisComputer(const std::string& address, int fd) {
    if (address.empty() || address.rfind("127.", 0) == 0) return true;
    sockaddr_in own{};
    socklen_t size = sizeof own;
    char text[INET_ADDRSTRLEN] = {};
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) == 0 && own.sin_family == AF_INET &&
           ::inet_ntop(AF_INET, &own.sin_addr, text, sizeof text) && address == text;
}

}  // namespace

// Three answers: nothing when no prohibition is found, an empty string when this computer or an
// unknown sender refused, otherwise the refusing address. Reading takes errors off the queue, so a
// second call does not see them again.
std::optional<std::string> dialProhibitedBy(int fd) {
    // Each round takes one queued error; after eight without a match the dial counts as not
    // prohibited.
    for (int round = 0; round < 8; ++round) {
        char control[512];
        char data[64];
        iovec io{data, sizeof data};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return std::nullopt;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            sock_extended_err e{};
            std::memcpy(&e, CMSG_DATA(c), sizeof e);
            const bool prohibited = e.ee_code == ICMP_NET_ANO || e.ee_code == ICMP_HOST_ANO || e.ee_code == ICMP_PKT_FILTERED;
            // The code means something only together with the type: 13 under destination
            // unreachable is a filtered packet, while a plain unreachable host, code 1, is passed
            // over.
            if (e.ee_origin != SO_EE_ORIGIN_ICMP || e.ee_type != ICMP_DEST_UNREACH || !prohibited) continue;
            const std::string by = offenderOf(e, c);
            return isThisComputer(by, fd) ? std::string() : by;
        }
    }
    return std::nullopt;
}

}  // namespace tarnwick
