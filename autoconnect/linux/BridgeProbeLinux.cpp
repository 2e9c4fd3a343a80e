// The hand-back probe on Linux: one TCP connection from the bridge address to
// the receiver's control port, opened and closed at once; nothing is sent.

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "autoconnect/BridgeProbe.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

// True only when the TCP connect completes within `timeoutMs`. A refusal, a timeout, a failed bind
// and an address that is not dotted IPv4 all answer false alike, so a host name never reaches the
// socket.
bool openAndClose(const std::string& host, const std::string& local, uint16_t port, int timeoutMs) {
    sockaddr_in to{}, from{};
    to.sin_family = from.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return false;
    if (!local.empty() && ::inet_pton(AF_INET, local.c_str(), &from.sin_addr) != 1) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = false;
    // The bind fixes the source address and has to come before the connect, or the kernel would
    // choose the address by its routes. The port stays 0, so the kernel picks a free one.
    if (local.empty() || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) {
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (r == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // A failed connect makes the socket writable too, so SO_ERROR decides: a refused one
            // reads ECONNREFUSED and answers false.
            if (::poll(&p, 1, timeoutMs) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                answered = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
        }
    }
    ::close(fd);
    return answered;
}

}  // namespace

// A probe can block for up to 1000 ms, so it runs on a queue of its own and only its answer is
// posted to the main queue.
BridgeProber bridgeProberOnLinux(std::shared_ptr<DispatchQueue> mainQueue) {
    auto worker = DispatchQueue::make("app.tarnwick.autoconnect.bridgeprobe");
    return [worker, mainQueue](const std::string& host, const std::string& local, uint16_t port,
                               std::function<void(bool)> done) {
        worker->async([mainQueue, host, local, port, done = std::move(done)] {
            const bool answered = openAndClose(host, local, port, 1000);
            mainQueue->async([done, answered] { done(answered); });
        });
    };
}

}  // namespace tarnwick
