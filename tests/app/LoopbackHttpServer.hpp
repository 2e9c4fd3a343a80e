/*
 * The constructor listens on a port the kernel picks and hands the single accept to a background
 * thread, so a test can point its client at port() at once. The thread reads one request, stores
 * it, answers and ends. request() joins that thread before it reads the stored text, and this join
 * takes the place of a lock.
 */
#pragma once
// A loopback HTTP server of a test's own, for one exchange: it keeps the
// request as received and answers with the given status and body.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace tarnwick::testing {

// One HTTP exchange on 127.0.0.1: the request as received, then the given answer.
class LoopbackServer {
public:
    // The port in the zeroed address is 0, which asks for any free one; getsockname then tells
    // which it was. If bind or listen fails, port() stays 0 and no thread starts.
    LoopbackServer(int status, std::string body) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0) return;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, status, body = std::move(body)] { serve(status, body); });
    }
    // On Linux the shutdown wakes an accept that is still waiting, so the join also returns when
    // no client ever connected.
    ~LoopbackServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return port_; }
    // Blocks until the exchange is over, so the client must have been set going first. A second
    // call finds the thread already joined and returns the same text.
    std::string request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve(int status, const std::string& body) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::string in;
        char buffer[4096];
        size_t wanted = std::string::npos;
        while (wanted == std::string::npos || in.size() < wanted) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
            const size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos && wanted == std::string::npos) {
                const size_t at = in.find("Content-Length: ");
                // The full length is known once the blank line has arrived. With the header's end
                // at 120 and "Content-Length: 30", wanted is 120 + 4 + 30 = 154 bytes; the 16
                // skips the header's name, colon and space. Without that header the request ends
                // at the blank line.
                wanted = end + 4 + (at == std::string::npos ? 0 : std::stoul(in.substr(at + 16)));
            }
        }
        request_ = in;
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
                                   "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::string request_;
};

}  // namespace tarnwick::testing
