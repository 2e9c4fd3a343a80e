#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "links/BSDBoundSocketConnection.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/links/LinkTestSupport.hpp"

namespace tarnwick {
namespace {

using testing::pumpFor;
using testing::pumpUntil;

// A TCP listener on 127.0.0.1 at a port of the kernel's choosing.
class LoopbackPeer {
public:
    LoopbackPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listener_, 4);
        socklen_t length = sizeof(a);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackPeer() {
        if (conn_ >= 0) ::close(conn_);
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    bool accept(double seconds = 5) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, int(seconds * 1000)) <= 0) return false;
        conn_ = ::accept(listener_, nullptr, nullptr);
        return conn_ >= 0;
    }
    void write(const Bytes& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::send(conn_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += size_t(n);
        }
    }
    void close() {
        ::close(conn_);
        conn_ = -1;
    }
    // Reads until `count` bytes came or the time is up.
    Bytes read(size_t count, double seconds = 10) {
        Bytes out;
        uint8_t buffer[65536];
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{conn_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(conn_, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

private:
    int listener_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

std::string describe(const ConnectionState& s) { return s.description(); }

class BSDBoundSocketConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "binding a socket to an interface needs root (CAP_NET_RAW)";
        queue = std::make_shared<PumpedQueue>("app.tarnwick.test.links", false);
    }

    std::shared_ptr<BSDBoundSocketConnection> make(std::string host, uint16_t port, std::string interfaceName,
                                                   TransportKind kind = TransportKind::thunderboltBridge,
                                                   BSDBoundSocketConnection::HardwareKinds kinds = [] {
                                                       return std::map<std::string, ConnectionPathKind>{};
                                                   },
                                                   BSDBoundSocketConnection::SendBytes sendBytes = {}) {
        auto c = std::make_shared<BSDBoundSocketConnection>(host, port, interfaceName, kind, TarnTransport::LinkRole::primary,
                                                            kinds, BSDBoundSocketConnection::CloseDescriptor{}, sendBytes);
        c->setStateUpdateHandler([this](const ConnectionState& s) { states.push_back(s); });
        return c;
    }

    std::shared_ptr<BSDBoundSocketConnection> connected(LoopbackPeer& peer, TransportKind kind = TransportKind::thunderboltBridge,
                                                        BSDBoundSocketConnection::SendBytes sendBytes = {}) {
        auto c = make("127.0.0.1", peer.port(), "lo", kind, [] { return std::map<std::string, ConnectionPathKind>{}; }, sendBytes);
        c->start(queue);
        EXPECT_TRUE(pumpUntil(*queue, [&] { return c->state() == ConnectionState::ready(); }, 5));
        EXPECT_TRUE(peer.accept());
        return c;
    }

    std::shared_ptr<PumpedQueue> queue;
    std::vector<ConnectionState> states;
};

TEST_F(BSDBoundSocketConnectionTest, ReportsPreparingReadyAndCancelledOnceEach) {
    LoopbackPeer peer;
    auto c = make("127.0.0.1", peer.port(), "lo");
    c->start(queue);
    ASSERT_EQ(states, std::vector<ConnectionState>{ConnectionState::preparing()});  // on the caller's thread
    ASSERT_TRUE(pumpUntil(*queue, [&] { return states.size() == 2; }, 5));
    ASSERT_TRUE(peer.accept());
    c->cancel();
    c->cancel();
    c->start(queue);
    pumpFor(*queue, 0.05);
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::preparing(), ConnectionState::ready(), ConnectionState::cancelled()}));
}

TEST_F(BSDBoundSocketConnectionTest, ConnectFailures) {
    LoopbackPeer peer;
    struct Case {
        const char* interfaceName;
        const char* host;
        std::map<std::string, ConnectionPathKind> kinds;
        int code;
    } cases[] = {
        {"tk-no-such0", "127.0.0.1", {}, ENXIO},
        {"lo", "127.0.0.1", {{"lo", ConnectionPathKind::wifi}}, ENETUNREACH},
        {"lo", "::1", {}, EINVAL},
        {"lo", "localhost", {}, EINVAL},
    };
    for (const auto& c : cases) {
        states.clear();
        auto kinds = c.kinds;
        auto connection = make(c.host, peer.port(), c.interfaceName, TransportKind::thunderboltBridge, [kinds] { return kinds; });
        connection->start(queue);
        ASSERT_TRUE(pumpUntil(*queue, [&] { return states.size() == 2; }, 5)) << c.host;
        EXPECT_EQ(states[1], ConnectionState::failed(ConnectionError::posix(c.code))) << c.interfaceName << " " << c.host;
        connection->cancel();
        EXPECT_EQ(states.back(), ConnectionState::cancelled());
    }
    // A refused connect reports the kernel's error.
    uint16_t port;
    {
        LoopbackPeer gone;
        port = gone.port();
    }
    states.clear();
    auto refused = make("127.0.0.1", port, "lo");
    refused->start(queue);
    ASSERT_TRUE(pumpUntil(*queue, [&] { return states.size() == 2; }, 5));
    EXPECT_EQ(states[1].kind, ConnectionState::Case::failed);
}

TEST_F(BSDBoundSocketConnectionTest, CancelBeforeStart) {
    auto c = make("127.0.0.1", 9, "lo");
    c->cancel();
    c->start(queue);
    pumpFor(*queue, 0.05);
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::cancelled()});
    bool done = false;
    c->send(Bytes{}, false, SendCompletion::contentProcessed([&](std::optional<ConnectionError> e) { done = !e; }));
    EXPECT_TRUE(done) << "sending nothing succeeds, even when cancelled";
    std::optional<ConnectionError> error;
    c->send(Bytes{1}, false, SendCompletion::contentProcessed([&](std::optional<ConnectionError> e) { error = e; }));
    EXPECT_EQ(error, ConnectionError::posix(ECANCELED));
}

TEST_F(BSDBoundSocketConnectionTest, ReceiveSlicesBufferedBytesAndWaitsForTheMinimum) {
    LoopbackPeer peer;
    auto c = connected(peer);
    peer.write(Bytes(100000, 7));
    pumpFor(*queue, 0.3);
    std::optional<Bytes> got;
    c->receive(1, 65536, [&](std::optional<Bytes> b, std::optional<ContentContext> ctx, bool complete, std::optional<ConnectionError> e) {
        EXPECT_FALSE(ctx);
        EXPECT_FALSE(complete);
        EXPECT_FALSE(e);
        got = b;
    });
    ASSERT_TRUE(got) << "buffered bytes come back on the caller's thread";
    EXPECT_EQ(got->size(), 65536u);
    got.reset();
    c->receive(1, 65536, [&](auto b, auto, bool, auto) { got = b; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 34464u);

    got.reset();
    c->receive(10, 100, [&](auto b, auto, bool, auto) { got = b; });
    peer.write(Bytes{1, 2, 3, 4});
    pumpFor(*queue, 0.1);
    EXPECT_FALSE(got) << "four bytes do not meet a minimum of ten";
    std::optional<ConnectionError> second;
    c->receive(1, 1, [&](auto, auto, bool, auto e) { second = e; });
    EXPECT_EQ(second, ConnectionError::posix(EBUSY)) << "one receive at a time";
    peer.write(Bytes{5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(pumpUntil(*queue, [&] { return got.has_value(); }, 5));
    EXPECT_EQ(*got, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    c->cancel();
}

TEST_F(BSDBoundSocketConnectionTest, EndOfStreamDeliversTheRestAndCostsNothingAfterwards) {
    LoopbackPeer peer;
    auto c = connected(peer);
    peer.write(Bytes{1, 2, 3, 4, 5, 6, 7});
    peer.close();
    pumpFor(*queue, 0.2);
    // A closed peer keeps the socket readable for ever; nothing may keep
    // firing for it.
    size_t ran = pumpFor(*queue, 0.4);
    EXPECT_LE(ran, 1u);
    std::optional<Bytes> got;
    bool complete = false;
    c->receive(100, 1000, [&](auto b, auto, bool isComplete, auto) {
        got = b;
        complete = isComplete;
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 7u);
    EXPECT_TRUE(complete);
    got = Bytes{0};
    complete = false;
    c->receive(1, 1000, [&](auto b, auto, bool isComplete, auto) {
        got = b;
        complete = isComplete;
    });
    EXPECT_FALSE(got);
    EXPECT_TRUE(complete);
    c->cancel();
}

TEST_F(BSDBoundSocketConnectionTest, CancelCompletesQueuedSendsThenTheReceiveThenReportsCancelled) {
    LoopbackPeer peer;
    auto c = connected(peer);
    std::vector<std::string> events;
    int finished = 0;
    for (int i = 0; i < 3; ++i) {
        c->send(Bytes(16 << 20, uint8_t(i)), false, SendCompletion::contentProcessed([&, i](std::optional<ConnectionError> e) {
                    events.push_back("send" + std::to_string(i) + (e ? ":" + std::to_string(e->code) : ":ok"));
                    ++finished;
                }));
    }
    ASSERT_LT(finished, 3) << "the peer reads nothing, so the socket must fill";
    c->receive(1, 10, [&](auto, auto, bool, std::optional<ConnectionError> e) {
        events.push_back("receive:" + std::to_string(e ? e->code : 0));
    });
    c->setStateUpdateHandler([&](const ConnectionState& s) { events.push_back(describe(s)); });
    c->cancel();
    std::vector<std::string> expected;
    for (int i = finished; i < 3; ++i) expected.push_back("send" + std::to_string(i) + ":" + std::to_string(ECANCELED));
    expected.push_back("receive:" + std::to_string(ECANCELED));
    expected.push_back(describe(ConnectionState::cancelled()));
    std::vector<std::string> tail(events.end() - static_cast<std::ptrdiff_t>(expected.size()), events.end());
    EXPECT_EQ(tail, expected);
}

TEST_F(BSDBoundSocketConnectionTest, SendsWhileFullAreWrittenInOrder) {
    LoopbackPeer peer;
    auto c = connected(peer);
    std::vector<int> completions;
    const size_t size = 12 << 20;
    for (int i = 0; i < 2; ++i) {
        c->send(Bytes(size, uint8_t('a' + i)), false, SendCompletion::contentProcessed([&, i](std::optional<ConnectionError> e) {
                    EXPECT_FALSE(e);
                    completions.push_back(i);
                }));
    }
    EXPECT_LT(completions.size(), 2u);
    Bytes received;
    std::thread reader([&] { received = peer.read(2 * size); });
    bool done = pumpUntil(*queue, [&] { return completions.size() == 2; }, 20);
    reader.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(completions, (std::vector<int>{0, 1}));
    ASSERT_EQ(received.size(), 2 * size);
    EXPECT_EQ(received[size - 1], 'a');
    EXPECT_EQ(received[size], 'b');
    EXPECT_EQ(std::count(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(size), 'a'), static_cast<std::ptrdiff_t>(size));
    c->cancel();
}

TEST_F(BSDBoundSocketConnectionTest, AUSBCableLinkWritesAtMost1536000BytesACall) {
    for (auto [kind, firstCall] : {std::pair{TransportKind::usbCable, size_t(1536000)}, std::pair{TransportKind::networkLink, size_t(5000000)}}) {
        LoopbackPeer peer;
        std::vector<size_t> calls;
        auto spy = [&](int fd, const uint8_t* data, size_t length) {
            calls.push_back(length);
            return ::send(fd, data, length, MSG_NOSIGNAL);
        };
        auto c = connected(peer, kind, spy);
        bool sent = false;
        c->send(Bytes(5'000'000, 0x5A), false, SendCompletion::contentProcessed([&](auto e) { sent = !e; }));
        Bytes received;
        std::thread reader([&] { received = peer.read(5'000'000); });
        bool done = pumpUntil(*queue, [&] { return sent; }, 20);
        reader.join();
        ASSERT_TRUE(done);
        EXPECT_EQ(received.size(), 5'000'000u);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), firstCall);
        if (kind == TransportKind::usbCable) {
            for (size_t n : calls) EXPECT_LE(n, 1536000u);
        }
        c->cancel();
    }
}

// Through a real link: "bridge0" in a private namespace, the sink behind it.
TEST(BSDBoundSocketConnectionLinkTest, ReachesTheSinkThroughBridge0) {
    std::string whyNot;
    auto namespaces = testing::NetworkNamespaces::make("bridge0", whyNot);
    if (!namespaces) GTEST_SKIP() << whyNot;
    testing::TcpSink sink(*namespaces, 54321);
    ASSERT_TRUE(sink.waitUntilListening(5));
    ASSERT_TRUE(namespaces->enterLocal());
    auto queue = std::make_shared<PumpedQueue>("app.tarnwick.test.links", false);
    std::vector<ConnectionState> states;
    auto c = std::make_shared<BSDBoundSocketConnection>(testing::NetworkNamespaces::kPeerIP, 54321, "bridge0",
                                                        TransportKind::thunderboltBridge);
    c->setStateUpdateHandler([&](const ConnectionState& s) { states.push_back(s); });
    c->start(queue);
    ASSERT_TRUE(pumpUntil(*queue, [&] { return states.size() >= 2; }, 5));
    ASSERT_EQ(states[1], ConnectionState::ready());
    bool sent = false;
    c->send(bytesOf("hello"), false, SendCompletion::contentProcessed([&](auto e) { sent = !e; }));
    EXPECT_TRUE(sent);
    EXPECT_TRUE(sink.waitForCount(5, 5));
    c->cancel();
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::preparing(), ConnectionState::ready(), ConnectionState::cancelled()}));
    EXPECT_EQ(stringOf(sink.received()), "hello");

    // Cancel while the connect is still under way (nobody answers for
    // 169.254.50.3): only cancelled follows preparing, also afterwards.
    states.clear();
    auto pending = std::make_shared<BSDBoundSocketConnection>("169.254.50.3", 54321, "bridge0", TransportKind::thunderboltBridge);
    pending->setStateUpdateHandler([&](const ConnectionState& s) { states.push_back(s); });
    pending->start(queue);
    pumpFor(*queue, 0.1);
    pending->cancel();
    pumpFor(*queue, 0.2);
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::preparing(), ConnectionState::cancelled()}));
}

}  // namespace
}  // namespace tarnwick
