/*
 * Runs one timed TCP probe per candidate and picks a winner from the results. measure() builds a
 * PathProbeSocket bound to the candidate's address and interface, then calls connect() and
 * sendAll() on it in that order. Both work on the same non-blocking descriptor and lean on
 * waitUntilWritable() to turn a deadline into a poll. Trouble on the way leaves as a
 * ConnectionProbeError, so a returned measurement means that every payload byte was accepted in
 * time. bestMeasurement() is separate and works only on finished measurements.
 */
#include "links/PathProbe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "links/SocketOptions.hpp"
#include "platform/Clock.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

ConnectionProbeError ConnectionProbeError::invalidAddress(const std::string& text) {
    return ConnectionProbeError(ConnectionProbeErrorCode::invalidAddress, "Invalid IPv4 address: " + text);
}
ConnectionProbeError ConnectionProbeError::interfaceUnavailable(const std::string& name) {
    return ConnectionProbeError(ConnectionProbeErrorCode::interfaceUnavailable, "Interface unavailable: " + name);
}
ConnectionProbeError ConnectionProbeError::socketFailure(const std::string& call, int errorNumber) {
    return ConnectionProbeError(ConnectionProbeErrorCode::socketFailure, call + ": " + std::strerror(errorNumber));
}
ConnectionProbeError ConnectionProbeError::timeout() {
    return ConnectionProbeError(ConnectionProbeErrorCode::timeout, "Connection-path probe timed out");
}

namespace {

sockaddr_in socketAddress(const PathIPv4& ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    std::memcpy(&address.sin_addr, ip.bytes.data(), 4);
    return address;
}

}  // namespace

// The descriptor goes into fd_ only after the last step succeeds. A throwing constructor runs no
// destructor, so until then the fail lambda has to close it.
PathProbeSocket::PathProbeSocket(const ConnectionCandidate& candidate) {
    auto local = parseIPv4Octets(candidate.localIP);
    if (!local) throw ConnectionProbeError::invalidAddress(candidate.localIP);
    // Only checked here, so that a bad receiver address is reported before a socket is opened;
    // connect() parses the address it is given again.
    if (!parseIPv4Octets(candidate.receiverIP)) throw ConnectionProbeError::invalidAddress(candidate.receiverIP);
    if (::if_nametoindex(candidate.localInterfaceName.c_str()) == 0) {
        throw ConnectionProbeError::interfaceUnavailable(candidate.localInterfaceName);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) throw ConnectionProbeError::socketFailure("socket", errno);
    auto fail = [fd](const char* call) {
        // close() may overwrite errno, so the cause is saved first.
        int saved = errno;
        ::close(fd);
        throw ConnectionProbeError::socketFailure(call, saved);
    };
    // Sends use MSG_NOSIGNAL, so only the interface pin is a socket option here.
    if (!bindSocketToInterface(fd, candidate.localInterfaceName)) fail("setsockopt");
    // Non-blocking mode lets connect() and send() return at once, so that the wait happens in
    // poll() under the deadline.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
    // Port 0 lets the kernel choose a free local port; only the source address is fixed.
    sockaddr_in address = socketAddress(*local, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) fail("bind");
    fd_ = fd;
}

PathProbeSocket::~PathProbeSocket() {
    if (fd_ >= 0) ::close(fd_);
}

double PathProbeSocket::connect(const std::string& addressText, uint16_t port, double timeoutSeconds) {
    auto ip = parseIPv4Octets(addressText);
    if (!ip) throw ConnectionProbeError::invalidAddress(addressText);
    double start = uptimeSeconds();
    double deadline = start + timeoutSeconds;
    sockaddr_in address = socketAddress(*ip, port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int error = errno;
        // These codes are met by waiting; after EINTR the connection attempt carries on in the
        // background.
        if (error != EINPROGRESS && error != EAGAIN && error != EINTR) throw ConnectionProbeError::socketFailure("connect", error);
        waitUntilWritable(deadline);
        // Writability only says that the attempt has finished. SO_ERROR tells how: 0 for
        // connected, otherwise the errno value of the failure.
        int pending = 0;
        socklen_t length = sizeof(pending);
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
            throw ConnectionProbeError::socketFailure("getsockopt", errno);
        }
        if (pending != 0) throw ConnectionProbeError::socketFailure("connect", pending);
    }
    return (uptimeSeconds() - start) * 1000.0;
}

void PathProbeSocket::waitUntilWritable(double deadline) {
    for (;;) {
        double remaining = deadline - uptimeSeconds();
        // Written as a negation so that a NaN deadline times out too.
        if (!(remaining > 0)) throw ConnectionProbeError::timeout();
        // Rounding up keeps a short remainder from becoming a zero timeout: 0.0004 s left gives 1
        // ms, not 0. The cap keeps the cast to int in range.
        double ms = std::min(std::ceil(remaining * 1000.0), 2147483647.0);
        pollfd p{fd_, POLLOUT, 0};
        int result = ::poll(&p, 1, static_cast<int>(ms));
        // An error or hang-up also counts as a result here; the caller's next socket call brings
        // the failure to light.
        if (result > 0) return;
        if (result == 0) throw ConnectionProbeError::timeout();
        if (errno != EINTR) throw ConnectionProbeError::socketFailure("poll", errno);
    }
}

// A send may take only part of the data, so offset advances by what was accepted and the rest is
// tried again until the deadline.
void PathProbeSocket::sendAll(ByteView data, double deadline) {
    size_t offset = 0;
    while (offset < data.size()) {
        if (uptimeSeconds() >= deadline) throw ConnectionProbeError::timeout();
        ssize_t n = ::send(fd_, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
            offset += static_cast<size_t>(n);
        } else if (n == 0) {
            throw ConnectionProbeError::socketFailure("send", EPIPE);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            waitUntilWritable(deadline);
        } else {
            throw ConnectionProbeError::socketFailure("send", errno);
        }
    }
    // Late is late, even with every byte out.
    if (uptimeSeconds() > deadline) throw ConnectionProbeError::timeout();
}

namespace ConnectionDiagnostics {

ConnectionMeasurement measure(const ConnectionCandidate& candidate, uint16_t port, int64_t payloadSize,
                              double timeoutSeconds) {
    PathProbeSocket socket(candidate);
    ConnectionMeasurement result;
    result.candidate = candidate;
    result.connectLatencyMilliseconds = socket.connect(candidate.receiverIP, port, timeoutSeconds);
    double sendStart = uptimeSeconds();
    // Sending gets a fresh timeout of its own, so a whole measurement may last about twice
    // timeoutSeconds.
    double deadline = sendStart + timeoutSeconds;
    int64_t remaining = payloadSize;
    while (remaining > 0) {
        // A payload of 600000 bytes goes out as chunks of 262144, 262144 and 75712. With a payload
        // of zero or less the loop is skipped and the throughput is 0.
        size_t n = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(kProbeChunkBytes)));
        Bytes filler(n, 0xA5);
        Bytes packet = makeMonitorPacket(MonitorPacketType::testData, filler);
        socket.sendAll(packet, deadline);
        remaining -= static_cast<int64_t>(n);
    }
    // The clock stops when the kernel has accepted the last byte, not when the receiver has read
    // it. The floor of one microsecond prevents a division by zero.
    double seconds = std::max(0.000001, uptimeSeconds() - sendStart);
    // Counts payload bytes without packet framing: 12,500,000 bytes in 0.1 s give 1.0.
    result.throughputGbps = double(std::max<int64_t>(payloadSize, 0)) * 8.0 / seconds / 1e9;
    return result;
}

std::optional<ConnectionMeasurement> bestMeasurement(const std::vector<ConnectionMeasurement>& measurements,
                                                     ConnectionPathPreference preference) {
    // Points into the caller's vector, which stays untouched; only the winner is copied out.
    std::vector<const ConnectionMeasurement*> admitted;
    for (const auto& m : measurements) {
        if (admits(preference, m.candidate.kind)) admitted.push_back(&m);
    }
    if (admitted.empty()) return std::nullopt;
    double maxThroughput = 0;
    for (const auto* m : admitted) maxThroughput = std::max(maxThroughput, m->throughputGbps);
    std::vector<const ConnectionMeasurement*> fast;
    for (const auto* m : admitted) {
        // With a best of 10 Gbps, 9.5 stays in and 8.9 drops out, however low its latency.
        if (m->throughputGbps >= 0.9 * maxThroughput) fast.push_back(m);
    }
    if (fast.empty()) return std::nullopt;  // only when throughputs are not numbers
    // "Within 0.25 ms counts as equal" is no strict ordering, so no sort: take
    // the lowest latency, then among everything within 0.25 ms of it prefer
    // the higher kind rank, then (same kind) the higher throughput, then the
    // earlier one.
    double lowest = fast.front()->connectLatencyMilliseconds;
    for (const auto* m : fast) lowest = std::min(lowest, m->connectLatencyMilliseconds);
    const ConnectionMeasurement* best = nullptr;
    for (const auto* m : fast) {
        // Measured from the lowest latency, not between neighbours: of 1.00, 1.20 and 1.40 ms the
        // last is out, though it lies within 0.25 of the second.
        if (!(m->connectLatencyMilliseconds - lowest <= 0.25)) continue;
        if (!best) {
            best = m;
            continue;
        }
        int r = rank(m->candidate.kind);
        int br = rank(best->candidate.kind);
        if (r > br || (r == br && m->throughputGbps > best->throughputGbps)) best = m;
    }
    // Reached when no latency passes the comparison, as when the first one is NaN and lowest stays
    // NaN.
    if (!best) best = fast.front();
    return *best;
}

}  // namespace ConnectionDiagnostics
}  // namespace tarnwick
