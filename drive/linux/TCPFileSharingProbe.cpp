// The port probe over a non-blocking POSIX socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "drive/FileSharingProbe.hpp"

namespace tarnwick {

bool TCPFileSharingProbe::answers(const std::string& host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ::close(fd);
        return true;
    }
    if (errno != EINPROGRESS) {
        ::close(fd);
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, waitMilliseconds_);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) {
        ::close(fd);
        return false;
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    const bool read = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) == 0;
    ::close(fd);
    return read && pending == 0;
}

}  // namespace tarnwick
