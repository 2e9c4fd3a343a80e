/*
 * Runs the test queue on the calling thread and supplies real sockets for the link code to talk
 * to, either on loopback or across two network namespaces. NetworkNamespaces::make builds the pair
 * with the ip tool, enterLocal moves the test's thread into one side, and TcpSink and ClockEcho
 * serve the other from threads started by inPeer. Those threads raise listening_ once their socket
 * is bound, so a test should call waitUntilListening before it sends. What they collect is shared
 * under mutex_, and their destructors set stop_ and join.
 */
#include "tests/links/LinkTestSupport.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include "platform/PumpedQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/support/NamedNetwork.hpp"

namespace tarnwick::testing {

namespace {

// True only when the command ran and exited with status 0; its output is dropped, so callers learn
// no more than that it failed.
bool shell(const std::string& command) {
    std::string quiet = command + " >/dev/null 2>&1";
    return std::system(quiet.c_str()) == 0;
}

// `ip netns add` leaves a handle for each namespace under /run/netns. O_CLOEXEC keeps the
// descriptor out of the commands that shell starts.
int openNamespace(const std::string& name) { return ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC); }

bool enterNamespace(const std::string& name) {
    int fd = openNamespace(name);
    if (fd < 0) return false;
    // setns moves the calling thread alone, so each thread has to enter for itself. The descriptor
    // can be closed afterwards, because the thread's membership keeps the namespace alive.
    bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

sockaddr_in peerAddress(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, NetworkNamespaces::kPeerIP, &a.sin_addr);
    return a;
}

// Reads the flag before the deadline, so one that is already raised succeeds even with a timeout
// of zero. If the serving thread could not bind, the flag never rises and the full time passes.
bool waitFlag(const std::atomic<bool>& flag, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// Uses the realtime clock, the same one behind the kernel's arrival stamps in ClockEcho, so the
// two can be mixed and compared.
uint64_t wallClockNanoseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ULL + uint64_t(ts.tv_nsec);
}

bool pumpUntil(PumpedQueue& queue, const std::function<bool()>& done, double timeoutSeconds) {
    // Woken as soon as a block arrives: the clock probe times a reply when the
    // queue runs its handler, so a lazy pump would read as a longer trip.
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        bool pending = false;
    };
    // Shared with the handler, so a wake call still running on another thread while this function
    // returns does not touch a destroyed mutex.
    auto wake = std::make_shared<Wake>();
    queue.setWakeHandler([wake] {
        std::lock_guard lock(wake->mutex);
        // The flag remembers a wake that comes between runUntilIdle and the wait below; a bare
        // notify would be lost there.
        wake->pending = true;
        wake->cv.notify_one();
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool held = false;
    for (;;) {
        queue.runUntilIdle();
        // Tested after each drain and before the deadline, so a condition met by the last blocks
        // still counts.
        if (done()) {
            held = true;
            break;
        }
        if (std::chrono::steady_clock::now() > end) break;
        std::unique_lock lock(wake->mutex);
        // The 2 ms limit also lets `done` be tested again when it depends on something that posts
        // no block to the queue.
        wake->cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return wake->pending; });
        wake->pending = false;
    }
    // The queue is left with no wake handler, so one set before this call does not come back.
    queue.setWakeHandler({});
    return held;
}

LoopbackListener::LoopbackListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing leaves the port at 0, which asks the kernel to pick a free one; getsockname then
    // reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listener_, 4);
    socklen_t length = sizeof(a);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (conn_ >= 0) ::close(conn_);
    ::close(listener_);
}

bool LoopbackListener::accept(double seconds) {
    pollfd p{listener_, POLLIN, 0};
    // Waits in milliseconds, so the default of 5 s becomes 5000. A timeout and a poll error both
    // give false.
    if (::poll(&p, 1, int(seconds * 1000)) <= 0) return false;
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
}

void LoopbackListener::write(const Bytes& bytes) {
    size_t off = 0;
    // send may take only part of the data, so the loop goes on from the offset reached.
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process. The caller is not told that the rest was dropped.
        ssize_t n = ::send(conn_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += size_t(n);
    }
}

void LoopbackListener::close() {
    ::close(conn_);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another descriptor.
    conn_ = -1;
}

void LoopbackListener::reset() {
    // Lingering for zero seconds makes the close drop unsent data and send RST in place of FIN, so
    // the option has to be set before close().
    linger hard{1, 0};
    ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
}

// The result may be shorter than `count` after a timeout or the end of the stream, and it may be
// longer, because one recv takes whatever has arrived, up to 65536 bytes.
Bytes LoopbackListener::read(size_t count, double seconds) {
    Bytes out;
    uint8_t buffer[65536];
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{conn_, POLLIN, 0};
        // Short waits of 20 ms let the loop notice the deadline while the connection is silent.
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::recv(conn_, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// Does not stop when the queue runs dry: blocks posted at any moment of the span are still run and
// counted.
size_t pumpFor(PumpedQueue& queue, double seconds) {
    size_t ran = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ran += queue.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ran;
}

std::unique_ptr<NetworkNamespaces> NetworkNamespaces::make(const std::string& localName, std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "network namespaces need root";
        return nullptr;
    }
    // `command -v` is built into the shell, and it works here because std::system passes the text
    // to one.
    if (!shell("command -v ip")) {
        whyNot = "the ip tool (iproute2) is missing";
        return nullptr;
    }
    // Made with new because the constructor is private, and before any command runs, so a
    // half-finished setup is cleaned up by the destructor.
    std::unique_ptr<NetworkNamespaces> ns(new NetworkNamespaces());
    std::string base = uniqueRunName("tk-links");
    ns->local_ = base + "-a";
    ns->peer_ = base + "-b";
    // Stops at the first command that fails. The order matters: both namespaces must exist before
    // the veth pair is created across them, and the interfaces before they get addresses. Both
    // addresses lie in the same /16, so the ends reach each other without a route being added.
    bool ok = shell("ip netns add " + ns->local_) && shell("ip netns add " + ns->peer_) &&
              shell("ip -n " + ns->local_ + " link add " + localName + " type veth peer name tkpeer0 netns " + ns->peer_) &&
              ns->ipInLocal("addr add " + std::string(kLocalIP) + "/16 dev " + localName) &&
              ns->ipInLocal("link set " + localName + " up") && ns->ipInLocal("link set lo up") &&
              ns->ipInPeer("addr add " + std::string(kPeerIP) + "/16 dev tkpeer0") && ns->ipInPeer("link set tkpeer0 up") &&
              ns->ipInPeer("link set lo up");
    if (!ok) {
        whyNot = "cannot make network namespaces with a veth pair here";
        return nullptr;  // the destructor removes what was made
    }
    return ns;
}

NetworkNamespaces::~NetworkNamespaces() {
    // Applies to the thread that runs the destructor, so the object must be destroyed on the
    // thread that called enterLocal. That thread leaves before the namespaces are deleted.
    if (entered_ && originalNamespace_ >= 0) ::setns(originalNamespace_, CLONE_NEWNET);
    if (originalNamespace_ >= 0) ::close(originalNamespace_);
    if (!local_.empty()) shell("ip netns del " + local_);
    if (!peer_.empty()) shell("ip netns del " + peer_);
}

bool NetworkNamespaces::enterLocal() {
    // Opened only once, so a second call does not record the local namespace as the one to return
    // to. The thread-self path is needed because threads of one process can be in different
    // namespaces.
    if (originalNamespace_ < 0) originalNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    entered_ = enterNamespace(local_);
    return entered_;
}

std::thread NetworkNamespaces::inPeer(std::function<void()> body) const {
    // Copied so that the thread does not depend on this object. If the namespace cannot be
    // entered, body is skipped and the thread simply ends; the caller has to join it either way.
    std::string name = peer_;
    return std::thread([name, body = std::move(body)] {
        if (enterNamespace(name)) body();
    });
}

bool NetworkNamespaces::ipInPeer(const std::string& arguments) const { return shell("ip -n " + peer_ + " " + arguments); }
bool NetworkNamespaces::ipInLocal(const std::string& arguments) const { return shell("ip -n " + local_ + " " + arguments); }

TcpSink::TcpSink(const NetworkNamespaces& namespaces, uint16_t port) {
    thread_ = namespaces.inPeer([this, port] {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // With SO_REUSEADDR the port can be bound again while old connections on it are still in
        // TIME_WAIT.
        int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a = peerAddress(port);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener, 4) != 0) {
            ::close(listener);
            return;
        }
        listening_ = true;
        std::vector<uint8_t> buffer(1 << 16);
        while (!stop_) {
            pollfd p{listener, POLLIN, 0};
            // Wakes every 50 ms to look at stop_, as does the inner loop, which bounds how long
            // the destructor waits.
            if (::poll(&p, 1, 50) <= 0) continue;
            int conn = ::accept(listener, nullptr, nullptr);
            if (conn < 0) continue;
            accepted_ += 1;
            // Stays with one connection until it ends; further ones wait in the backlog. Bytes
            // from successive connections are appended to the same buffer.
            while (!stop_) {
                pollfd q{conn, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0) continue;
                ssize_t n = ::recv(conn, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                // Taken only for the append and not while receiving, so readers of the counts do
                // not wait on the network.
                std::lock_guard lock(mutex_);
                received_.insert(received_.end(), buffer.begin(), buffer.begin() + n);
            }
            ::close(conn);
        }
        ::close(listener);
    });
}

TcpSink::~TcpSink() {
    stop_ = true;
    // The thread uses this object's members, so it must have ended before they are destroyed.
    if (thread_.joinable()) thread_.join();
}

bool TcpSink::waitUntilListening(double seconds) { return waitFlag(listening_, seconds); }

Bytes TcpSink::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

size_t TcpSink::receivedCount() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

bool TcpSink::waitForCount(size_t count, double seconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Satisfied by `count` bytes or more, so an exact amount has to be checked separately.
    while (receivedCount() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ClockEcho::ClockEcho(const NetworkNamespaces& namespaces, int64_t offsetNs, Shape shape, Transform open, Transform seal) {
    // The three functions are moved into the thread and called there, so anything they share with
    // the test needs its own synchronisation.
    thread_ = namespaces.inPeer([this, offsetNs, shape = std::move(shape), open = std::move(open), seal = std::move(seal)] {
        int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = peerAddress(54321);
        if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(sock);
            return;
        }
        int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        listening_ = true;
        uint8_t buffer[2048];
        while (!stop_) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            // The CMSG macros read headers in place, hence the alignment; CMSG_SPACE adds the
            // header and padding to the room for one timespec.
            alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec))];
            iovec io{buffer, sizeof(buffer)};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof(from);
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            ssize_t n = ::recvmsg(sock, &message, 0);
            socklen_t fromLength = message.msg_namelen;
            if (n <= 0) continue;
            // The kernel's arrival time: this thread may run late on a busy machine.
            uint64_t arrived = wallClockNanoseconds();
            // Looks for the kernel's stamp among the control messages; the clock reading above
            // stays as the fallback if there is none.
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    std::memcpy(&ts, CMSG_DATA(c), sizeof(ts));
                    arrived = uint64_t(ts.tv_sec) * 1'000'000'000ULL + uint64_t(ts.tv_nsec);
                }
            }
            // Added as signed numbers so that a negative offset works: an arrival at 1000 with an
            // offset of -300 becomes 700.
            uint64_t t2 = uint64_t(int64_t(arrived) + offsetNs);
            Bytes datagram(buffer, buffer + n);
            std::optional<Bytes> request = open ? open(datagram) : std::optional<Bytes>(datagram);
            {
                std::lock_guard lock(mutex_);
                // Recorded even when `open` refuses the datagram, whereas requests_ gets only
                // those that opened, so the two lists can differ in length.
                wire_.push_back(datagram);
                if (request) requests_.push_back(*request);
            }
            // A request is 16 bytes: the 4-byte tag and 12 bytes that are echoed back. With two
            // 8-byte times added, the reply comes to 32 bytes.
            if (!request || request->size() != 16 || std::memcmp(request->data(), "TKT1", 4) != 0) continue;
            Bytes reply = bytesOf("TKT2");
            reply.insert(reply.end(), request->begin() + 4, request->begin() + 16);  // sequence and t1
            appendBigEndianUInt64(reply, t2);
            // The clock is read again with the same offset, so the gap between the two times is
            // the real time spent here before shape and seal run.
            appendBigEndianUInt64(reply, uint64_t(int64_t(wallClockNanoseconds()) + offsetNs));
            // An empty list from shape leaves the request unanswered, and several entries send
            // several replies.
            std::vector<Bytes> replies = shape ? shape(reply, *request) : std::vector<Bytes>{reply};
            for (auto& r : replies) {
                std::optional<Bytes> out = seal ? seal(r) : std::optional<Bytes>(r);
                // A seal that returns nothing drops that reply alone. The answer goes to the
                // address the request came from.
                if (out) ::sendto(sock, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            }
        }
        ::close(sock);
    });
}

ClockEcho::~ClockEcho() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool ClockEcho::waitUntilListening(double seconds) { return waitFlag(listening_, seconds); }

std::vector<Bytes> ClockEcho::wire() const {
    std::lock_guard lock(mutex_);
    return wire_;
}

std::vector<Bytes> ClockEcho::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace tarnwick::testing
