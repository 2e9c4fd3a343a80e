// The socket options of the session's dial: local endpoint reuse, the service
// class and the local source address (port 0).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cerrno>

#include "session/ReceiverDialConnection.hpp"

namespace tarnwick {

int prepareDialSocket(int fd, const std::string& localAddress, DialServiceClass serviceClass) {
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return errno;
    const int tos = ipTypeOfService(serviceClass);
    if (::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) return errno;
    if (localAddress.empty()) return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1) return EINVAL;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return errno;
    return 0;
}

}  // namespace tarnwick
