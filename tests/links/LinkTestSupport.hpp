#pragma once
// Fixtures of the link tests: pumping a queue until something happens, and a
// pair of private network namespaces joined by a veth pair whose local end
// carries a link's own name ("bridge0", "en5"), with a TCP sink and a UDP
// clock echo living in the peer namespace. Traffic stays inside them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {
class PumpedQueue;
}

namespace tarnwick::testing {

// Runs the queue until `done` holds or the time is up; true when it held.
bool pumpUntil(PumpedQueue& queue, const std::function<bool()>& done, double timeoutSeconds);
// Runs the queue for a while; returns how many blocks ran.
size_t pumpFor(PumpedQueue& queue, double seconds);

// A TCP listener on 127.0.0.1 at a port of the kernel's choosing, with the one
// connection it accepted: the far end of a socket-backed stream connection.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    uint16_t port() const { return port_; }
    int socket() const { return conn_; }
    bool accept(double seconds = 5);
    void write(const Bytes& bytes);
    // An orderly end (FIN).
    void close();
    // An abrupt end (RST): the other side's next write fails.
    void reset();
    // Reads until `count` bytes came, the stream ended or the time is up.
    Bytes read(size_t count, double seconds = 10);

private:
    int listener_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

class NetworkNamespaces {
public:
    static constexpr const char* kLocalIP = "169.254.50.1";
    static constexpr const char* kPeerIP = "169.254.50.2";

    // Empty, with `whyNot` filled, where namespaces cannot be made here.
    static std::unique_ptr<NetworkNamespaces> make(const std::string& localName, std::string& whyNot);
    ~NetworkNamespaces();

    // Moves the calling thread into the local namespace (until destruction).
    bool enterLocal();
    // Starts a thread that runs `body` inside the peer namespace.
    std::thread inPeer(std::function<void()> body) const;
    // Runs `ip -n <peer namespace> <arguments>`.
    bool ipInPeer(const std::string& arguments) const;
    bool ipInLocal(const std::string& arguments) const;

private:
    NetworkNamespaces() = default;
    std::string local_;
    std::string peer_;
    int originalNamespace_ = -1;
    bool entered_ = false;
};

// A TCP listener on the peer address and the given port that takes one
// connection at a time and keeps what it reads.
class TcpSink {
public:
    TcpSink(const NetworkNamespaces& namespaces, uint16_t port);
    ~TcpSink();
    bool waitUntilListening(double seconds);
    Bytes received() const;
    size_t receivedCount() const;
    int connectionsAccepted() const { return accepted_.load(); }
    bool waitForCount(size_t count, double seconds) const;

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    Bytes received_;
    std::thread thread_;
};

// A UDP clock echo on the peer address, port 54321: answers each "TKT1" with
// "TKT2" whose receive and send times stand `offsetNs` ahead of the wall
// clock. `shape` may rewrite (or add to) the replies of one request, and
// `open` / `seal` stand for the peer's datagram sealing.
class ClockEcho {
public:
    using Shape = std::function<std::vector<Bytes>(const Bytes& reply, const Bytes& request)>;
    using Transform = std::function<std::optional<Bytes>(const Bytes&)>;

    ClockEcho(const NetworkNamespaces& namespaces, int64_t offsetNs, Shape shape = {}, Transform open = {},
              Transform seal = {});
    ~ClockEcho();
    bool waitUntilListening(double seconds);
    // The datagrams as they arrived on the wire, and the opened requests.
    std::vector<Bytes> wire() const;
    std::vector<Bytes> requests() const;

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    mutable std::mutex mutex_;
    std::vector<Bytes> wire_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

uint64_t wallClockNanoseconds();

}  // namespace tarnwick::testing
