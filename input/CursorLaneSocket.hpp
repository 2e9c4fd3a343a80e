#pragma once
// The cursor lane's UDP socket: connected to the receiver's port, marked with
// the expedited-forwarding service class (DSCP EF) so that pointer datagrams
// overtake bulk traffic on the link. Sends are fire and forget: an error is
// not reported back. Sends from one thread at a time (the lane's queue).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick {

// DSCP EF (46) in the IP type-of-service byte.
inline constexpr int kCursorLaneTypeOfService = 0xB8;
inline constexpr uint16_t kCursorLanePort = 54321;

class CursorLaneSocket {
public:
    // Opens the lane to `host` (an IPv4 or IPv6 address); null with `error`
    // set when it cannot. A `localAddress` binds the lane to that address of
    // this computer (any port), so its datagrams leave by that interface.
    static std::unique_ptr<CursorLaneSocket> open(const std::string& host, uint16_t port, std::string& error);
    static std::unique_ptr<CursorLaneSocket> open(const std::string& host, uint16_t port,
                                                  const std::string& localAddress, std::string& error);
    ~CursorLaneSocket();
    CursorLaneSocket(const CursorLaneSocket&) = delete;
    CursorLaneSocket& operator=(const CursorLaneSocket&) = delete;

    // One whole datagram; false when the system refused it.
    bool send(ByteView datagram);
    int fileDescriptor() const { return fd_; }

private:
    explicit CursorLaneSocket(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace tarnwick
