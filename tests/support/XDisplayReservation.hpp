#pragma once
// A display number of a test's own for a private X server.
//
// A server that picks its number itself (-displayfd) takes the lowest one
// whose abstract socket is free in its network namespace, writes no lock file
// and replaces the socket file /tmp/.X11-unix/X<N> that clients in other
// namespaces reach it by. So in a fresh namespace every such server takes
// :0, and a client of another server :0 that connects from a namespace of its
// own (a test's session in its namespace, the capture on its thread there)
// reaches whichever server took the socket file last.
//
// The number reserved here comes from far above the ones such servers take,
// and is held by the lock file X servers keep (/tmp/.X<N>-lock, written
// exclusively with this process's id, a stale one taken over) until the
// reservation goes. Start the server on it with ":N -nolock -displayfd FD":
// the lock is already held, and the server still says when it listens.

#include <string>

namespace tarnwick::testing {

class XDisplayReservation {
public:
    XDisplayReservation();
    ~XDisplayReservation();
    XDisplayReservation(const XDisplayReservation&) = delete;
    XDisplayReservation& operator=(const XDisplayReservation&) = delete;

    bool held() const { return number_ >= 0; }
    int number() const { return number_; }
    // ":N".
    std::string display() const { return ":" + std::to_string(number_); }

    // Reservations start here, far above the numbers that servers picking
    // their own take.
    static constexpr int firstNumber = 1000;

private:
    int number_ = -1;
};

// The display number a server started with -displayfd writes to `fd` once it
// listens (empty when it ended or said nothing within `timeoutMs`).
std::string readDisplayNumber(int fd, int timeoutMs);

}  // namespace tarnwick::testing
