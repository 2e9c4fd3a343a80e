/*
 * Runs the bound connection against real sockets: first a listener on loopback, then a sink behind
 * "bridge0" in private network namespaces. The tests mostly give the connection a PumpedQueue and
 * pump it themselves, so its work advances when the test lets it, and the states it reports are
 * gathered in a vector and compared in order. The race between cancel and read uses a
 * DispatchQueue instead, as it needs a second thread. Where the kernel, its settings or the
 * installed tools do not allow a setup, the test is skipped rather than failed.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "links/BSDBoundSocketConnection.hpp"
#include "links/SocketOptions.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/links/LinkTestSupport.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using testing::pumpFor;
using testing::pumpUntil;

using LoopbackPeer = testing::LoopbackListener;

std::string describe(const ConnectionState& s) { return s.description(); }

// Empty when this process may pin a socket to "lo", else why not. Since Linux
// 5.7 binding an unbound socket to an interface needs no privilege; older
// kernels ask for CAP_NET_RAW.
std::optional<std::string> whyNoInterfaceBinding() {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    errno = 0;
    bool bound = probe >= 0 && bindSocketToInterface(probe, "lo");
    // Saved before close, which may overwrite errno and with it the reason given below.
    int code = errno;
    if (probe >= 0) ::close(probe);
    if (bound) return std::nullopt;
    return std::string("this kernel refuses to bind a socket to an interface here (before Linux 5.7 it needs "
                       "CAP_NET_RAW): ") + std::strerror(code);
}

// Drops one capability from the calling thread's effective set (capabilities
// are per thread on Linux); false when the thread cannot read its own set.
bool dropEffectiveCapability(int capability) {
    // A pid of 0 means the calling thread. Version 3 of the interface spreads the capabilities
    // over two 32-bit words, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // The quotient picks the word and the remainder the bit: capability 12 is bit 12 of word 0,
    // and 40 would be bit 8 of word 1. Only the effective set changes; permitted and inheritable
    // go back as they were read.
    data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

std::optional<long> systemMaximum(const char* name) {
    std::ifstream in(std::string("/proc/sys/net/core/") + name);
    long value = 0;
    // A file that is missing or does not start with a number gives nullopt, so the caller can tell
    // that from a maximum of 0.
    if (!(in >> value)) return std::nullopt;
    return value;
}

class BSDBoundSocketConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test meets the queue that is not
        // yet made.
        if (auto whyNot = whyNoInterfaceBinding()) GTEST_SKIP() << *whyNot;
        queue = std::make_shared<PumpedQueue>("app.tarnwick.test.links", false);
    }

    // Builds a connection without starting it, so a test can cancel it first or take a reader from
    // it. By default the map of interface kinds is empty and no replacement for the socket write
    // is given.
    std::shared_ptr<BSDBoundSocketConnection> make(std::string host, uint16_t port, std::string interfaceName,
                                                   TransportKind kind = TransportKind::thunderboltBridge,
                                                   BSDBoundSocketConnection::HardwareKinds kinds = [] {
                                                       return std::map<std::string, ConnectionPathKind>{};
                                                   },
                                                   BSDBoundSocketConnection::SendBytes sendBytes = {}) {
        auto c = std::make_shared<BSDBoundSocketConnection>(host, port, interfaceName, kind, TarnTransport::LinkRole::primary,
                                                            kinds, BSDBoundSocketConnection::CloseDescriptor{}, sendBytes);
        // The handler writes into the fixture's states. A test that sets its own handler later
        // stops this recording.
        c->setStateUpdateHandler([this](const ConnectionState& s) { states.push_back(s); });
        return c;
    }

    // Returns a connection that is ready and accepted by the peer. Failures are EXPECTs because an
    // ASSERT can only be used in a function returning void.
    std::shared_ptr<BSDBoundSocketConnection> connected(LoopbackPeer& peer, TransportKind kind = TransportKind::thunderboltBridge,
                                                        BSDBoundSocketConnection::SendBytes sendBytes = {}) {
        auto c = make("127.0.0.1", peer.port(), "lo", kind, [] { return std::map<std::string, ConnectionPathKind>{}; }, sendBytes);
        c->start(queue);
        // Ready comes before the accept below: the kernel completes the handshake for a listening
        // socket without waiting for accept.
        EXPECT_TRUE(pumpUntil(*queue, [&] { return c->state() == ConnectionState::ready(); }, 5));
        EXPECT_TRUE(peer.accept());
        return c;
    }

    std::shared_ptr<PumpedQueue> queue;
    // Shared by the connections a test makes through make(), so a test with several cases clears
    // it before each.
    std::vector<ConnectionState> states;
};

TEST_F(BSDBoundSocketConnectionTest, ReportsPreparingReadyAndCancelledOnceEach) {
    LoopbackPeer peer;
    auto c = make("127.0.0.1", peer.port(), "lo");
    c->start(queue);
    // Nothing has been pumped yet, so preparing must have been reported inside start() itself.
    ASSERT_EQ(states, std::vector<ConnectionState>{ConnectionState::preparing()});  // on the caller's thread
    ASSERT_TRUE(pumpUntil(*queue, [&] { return states.size() == 2; }, 5));
    ASSERT_TRUE(peer.accept());
    c->cancel();
    // Neither the second cancel nor the start after it may add a state; the list at the end has
    // exactly three.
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
        // The error code expected in the failed state. An unknown interface gives ENXIO, one whose
        // known kind is Wi-Fi when a Thunderbolt bridge is asked for gives ENETUNREACH, and a host
        // that is not an IPv4 address in digits gives EINVAL. The name "localhost" is therefore
        // not looked up.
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
        // The first state is preparing, so the failure is at index 1.
        ASSERT_TRUE(pumpUntil(*queue, [&] { return states.size() == 2; }, 5)) << c.host;
        EXPECT_EQ(states[1], ConnectionState::failed(ConnectionError::posix(c.code))) << c.interfaceName << " " << c.host;
        connection->cancel();
        // A failed connection still reports cancelled when it is cancelled, and does so before
        // cancel() returns.
        EXPECT_EQ(states.back(), ConnectionState::cancelled());
    }
    // A refused connect reports the kernel's error.
    uint16_t port;
    {
        // Taking a port from a listener and closing it again leaves a port where, most likely,
        // nobody listens.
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
    // The port does not matter, since the cancel comes before any connect.
    auto c = make("127.0.0.1", 9, "lo");
    c->cancel();
    c->start(queue);
    pumpFor(*queue, 0.05);
    // Preparing is missing on purpose: a start after a cancel does nothing.
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::cancelled()});
    bool done = false;
    c->send(Bytes{}, false, SendCompletion::contentProcessed([&](std::optional<ConnectionError> e) { done = !e; }));
    EXPECT_TRUE(done) << "sending nothing succeeds, even when cancelled";
    std::optional<ConnectionError> error;
    c->send(Bytes{1}, false, SendCompletion::contentProcessed([&](std::optional<ConnectionError> e) { error = e; }));
    // Nothing is pumped after the send, so the completion must have run before send() returned.
    EXPECT_EQ(error, ConnectionError::posix(ECANCELED));
}

TEST_F(BSDBoundSocketConnectionTest, ReceiveSlicesBufferedBytesAndWaitsForTheMinimum) {
    LoopbackPeer peer;
    auto c = connected(peer);
    peer.write(Bytes(100000, 7));
    // Gives the connection time to read the bytes into its own buffer before anybody asks for
    // them.
    pumpFor(*queue, 0.3);
    std::optional<Bytes> got;
    c->receive(1, 65536, [&](std::optional<Bytes> b, std::optional<ContentContext> ctx, bool complete, std::optional<ConnectionError> e) {
        EXPECT_EQ(ctx, ContentContext::defaultMessage()) << "bytes come in the default message context";
        EXPECT_FALSE(complete);
        EXPECT_FALSE(e);
        got = b;
    });
    ASSERT_TRUE(got) << "buffered bytes come back on the caller's thread";
    EXPECT_EQ(got->size(), 65536u);
    got.reset();
    c->receive(1, 65536, [&](auto b, auto, bool, auto) { got = b; });
    ASSERT_TRUE(got);
    // What is left of the 100000 bytes after the first 65536.
    EXPECT_EQ(got->size(), 34464u);

    got.reset();
    c->receive(10, 100, [&](auto b, auto, bool, auto) { got = b; });
    peer.write(Bytes{1, 2, 3, 4});
    pumpFor(*queue, 0.1);
    EXPECT_FALSE(got) << "four bytes do not meet a minimum of ten";
    std::optional<ConnectionError> second;
    // The receive with the minimum of ten is still waiting. This second one is turned away at once
    // and must not disturb it.
    c->receive(1, 1, [&](auto, auto, bool, auto e) { second = e; });
    EXPECT_EQ(second, ConnectionError::posix(EBUSY)) << "one receive at a time";
    peer.write(Bytes{5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(pumpUntil(*queue, [&] { return got.has_value(); }, 5));
    // Four bytes and then six reach the minimum of ten exactly, and both writes arrive joined in
    // one delivery.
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
    // The number of blocks the queue ran in 0.4 s. A read source left active on the closed peer
    // would run over and over and push this far above one.
    EXPECT_LE(ran, 1u);
    std::optional<Bytes> got;
    bool complete = false;
    // Seven bytes are fewer than the minimum of 100, but no more can come after the end of the
    // stream, so the rest is delivered together with the complete flag.
    c->receive(100, 1000, [&](auto b, auto, bool isComplete, auto) {
        got = b;
        complete = isComplete;
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 7u);
    EXPECT_TRUE(complete);
    // Filled with a byte first, so that finding it empty below proves the callback ran and
    // delivered no bytes.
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
        // Three sends of 16 MiB make 48 MiB, which is meant to be more than the socket buffers on
        // both sides can take while the peer does not read.
        c->send(Bytes(16 << 20, uint8_t(i)), false, SendCompletion::contentProcessed([&, i](std::optional<ConnectionError> e) {
                    events.push_back("send" + std::to_string(i) + (e ? ":" + std::to_string(e->code) : ":ok"));
                    ++finished;
                }));
    }
    ASSERT_LT(finished, 3) << "the peer reads nothing, so the socket must fill";
    // With nothing sent by the peer this receive stays outstanding until the cancel.
    c->receive(1, 10, [&](auto, auto, bool, std::optional<ConnectionError> e) {
        events.push_back("receive:" + std::to_string(e ? e->code : 0));
    });
    // States now go into the same list as the sends and the receive, so their order relative to
    // each other can be compared.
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
    // Nobody reads yet, so 24 MiB cannot all have gone out and at least one send is waiting for
    // room.
    EXPECT_LT(completions.size(), 2u);
    Bytes received;
    // Reading blocks, and this thread has to pump the queue so that the connection can write on,
    // so the reader needs a thread of its own.
    std::thread reader([&] { received = peer.read(2 * size); });
    bool done = pumpUntil(*queue, [&] { return completions.size() == 2; }, 20);
    // Joined before the ASSERT: leaving the test with a joinable std::thread would terminate the
    // process.
    reader.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(completions, (std::vector<int>{0, 1}));
    ASSERT_EQ(received.size(), 2 * size);
    // The two bytes at the seam: the last of the first send and the first of the second. The count
    // below then shows that no byte of the second send slipped into the first half.
    EXPECT_EQ(received[size - 1], 'a');
    EXPECT_EQ(received[size], 'b');
    EXPECT_EQ(std::count(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(size), 'a'), static_cast<std::ptrdiff_t>(size));
    c->cancel();
}

TEST_F(BSDBoundSocketConnectionTest, AUSBCableLinkWritesAtMost1536000BytesACall) {
    // The network link is the counterexample: it offers all 5000000 bytes in its first call, so
    // the limit belongs to the USB cable and not to the connection in general.
    for (auto [kind, firstCall] : {std::pair{TransportKind::usbCable, size_t(1536000)}, std::pair{TransportKind::networkLink, size_t(5000000)}}) {
        LoopbackPeer peer;
        std::vector<size_t> calls;
        auto spy = [&](int fd, const uint8_t* data, size_t length) {
            // Records the length offered to the socket, not what it accepted; a short write
            // returns less than this.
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
            // If each call were accepted in full, the lengths would be 1536000 three times and
            // then 392000. Short writes make more calls, but none may exceed the limit.
            for (size_t n : calls) EXPECT_LE(n, 1536000u);
        }
        c->cancel();
    }
}

// Cancel on one thread while the connection's queue reads on another: each
// read holds the socket, so the descriptor is closed once, after the last
// read let go of it, never under a recv (ThreadSanitizer watches this one).
TEST_F(BSDBoundSocketConnectionTest, CancelWhileTheQueueReadsClosesTheSocketOnceAfterTheRead) {
    // A pumped queue would run the reads on the test's own thread, and the cancel could never
    // overlap one.
    auto pool = DispatchQueue::make("app.tarnwick.test.links.reader");
    for (int round = 0; round < 8; ++round) {
        LoopbackPeer peer;
        // Shared with the close callback, so the counter exists for as long as the connection may
        // still call it.
        auto closes = std::make_shared<std::atomic<int>>(0);
        auto c = std::make_shared<BSDBoundSocketConnection>(
            "127.0.0.1", peer.port(), "lo", TransportKind::networkLink, TarnTransport::LinkRole::primary,
            [] { return std::map<std::string, ConnectionPathKind>{}; },
            [closes](int fd) {
                closes->fetch_add(1);
                ::close(fd);
            });
        // Atomic because the handler sets it on the queue's thread while this thread polls it.
        std::atomic<bool> ready{false};
        c->setStateUpdateHandler([&ready](const ConnectionState& s) {
            if (s == ConnectionState::ready()) ready = true;
        });
        c->start(pool);
        ASSERT_TRUE(peer.accept());
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ready && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(ready);
        // Each completed receive asks for the next, which keeps a read going until the cancel. The
        // weak pointer keeps this chain from holding the connection alive.
        std::function<void()> next = [&, weak = std::weak_ptr<BSDBoundSocketConnection>(c)] {
            if (auto self = weak.lock())
                self->receive(1, 65536, [&](auto, auto, bool complete, auto error) {
                    // After the cancel the receive completes with an error, and that ends the
                    // chain.
                    if (!complete && !error) next();
                });
        };
        pool->async(next);
        // Writes 64 times 16 KiB, 1 MiB in all, from another thread, so bytes keep arriving around
        // the moment of the cancel.
        std::thread writer([&peer] {
            for (int i = 0; i < 64; ++i) peer.write(Bytes(16384, uint8_t(i)));
        });
        // The pause grows from 2 ms to 9 ms over the eight rounds, so the cancel meets the reads
        // at different points.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + round));
        c->cancel();
        writer.join();
        pool->sync([] {});  // every read in flight has finished
        EXPECT_EQ(closes->load(), 1) << "round " << round;
        // The handler refers to the local flag of this round, so it is removed before the flag
        // goes out of scope.
        c->setStateUpdateHandler({});
    }
}

// The kernel's round trip for the connection's own socket, readable from any
// queue while the connection holds the socket and empty once it let go.
TEST_F(BSDBoundSocketConnectionTest, ThePathRTTReaderFollowsTheSocket) {
    LoopbackPeer peer;
    auto c = make("127.0.0.1", peer.port(), "lo");
    // Taken before there is a socket and used until after the cancel: one reader follows the
    // connection through its whole life.
    auto reader = c->pathRTTReader();
    EXPECT_FALSE(reader("lo")) << "no socket before the connect";
    c->start(queue);
    ASSERT_TRUE(pumpUntil(*queue, [&] { return c->state() == ConnectionState::ready(); }, 5));
    ASSERT_TRUE(peer.accept());
    bool sent = false;
    c->send(bytesOf("ping"), false, SendCompletion::contentProcessed([&](auto e) { sent = !e; }));
    ASSERT_TRUE(sent);
    // The peer having the bytes shows that data crossed the connection before the round trip is
    // read.
    ASSERT_EQ(peer.read(4), bytesOf("ping"));
    auto rtt = reader("lo");
    ASSERT_TRUE(rtt);
    EXPECT_GT(*rtt, 0);
    // The reader answers only for the interface the connection is bound to.
    EXPECT_FALSE(reader("tk-not-there"));
    c->cancel();
    EXPECT_FALSE(reader("lo"));
}

// The owner is going away: nothing may call into it, not the handler, not a
// queued send's completion, not the outstanding receive.
TEST_F(BSDBoundSocketConnectionTest, DestroyingTheConnectionCallsNobodyBack) {
    LoopbackPeer peer;
    auto c = connected(peer);
    // Shared with the callbacks, so even a late one would write to a live counter and be noticed.
    auto calls = std::make_shared<int>(0);
    for (int i = 0; i < 2; ++i) {
        c->send(Bytes(16 << 20, 1), false, SendCompletion::contentProcessed([calls](auto) { ++*calls; }));
    }
    c->receive(1, 10, [calls](auto, auto, bool, auto) { ++*calls; });
    c->setStateUpdateHandler([calls](const ConnectionState&) { ++*calls; });
    // The kernel may have taken the first send whole, so its completion may already have counted.
    // What matters is that the number does not rise from here on.
    const int before = *calls;
    ASSERT_LT(before, 2) << "the peer reads nothing, so a send must still be queued";
    std::weak_ptr<BSDBoundSocketConnection> weak = c;
    c.reset();
    // The last reference is gone, so neither the queue nor a waiting send or receive keeps the
    // connection alive.
    EXPECT_TRUE(weak.expired());
    pumpFor(*queue, 0.05);
    EXPECT_EQ(*calls, before);
    // The socket is closed all the same: the peer reads to the end.
    Bytes all = peer.read(size_t(64) << 20, 5);
    // Two sends of 16 MiB were asked for, 32 MiB in all. Getting less shows that bytes still
    // queued in the connection were dropped, not written out at destruction.
    EXPECT_LT(all.size(), size_t(32) << 20);
}

// Requested socket buffers above the system maximum are capped silently; the
// connection reads back what it got and says so once. Capabilities are per
// thread: the connection is set up on a thread without CAP_NET_ADMIN, so the
// forced request is refused there as it is for an ordinary user.
TEST_F(BSDBoundSocketConnectionTest, SocketBuffersBelowTheRequestAreLoggedOncePerConnection) {
    auto maximum = systemMaximum("rmem_max");
    // With a maximum of 8 MiB or more the request would be granted in full and there would be
    // nothing to log.
    if (!maximum || *maximum >= 8'388'608) GTEST_SKIP() << "this system grants 8 MiB socket buffers without force";
    LoopbackPeer peer;
    testing::LogRecorder log("connection");
    // Stays empty when the capability could not be dropped or the connection never settled, so the
    // ASSERT after the join fails instead of passing untested.
    std::optional<ConnectionState> settled;
    std::thread setup([&] {
        if (!dropEffectiveCapability(CAP_NET_ADMIN)) return;
        // The connection gets a queue of its own, pumped on this thread, because the thread that
        // starts it is the one without the capability.
        auto own = std::make_shared<PumpedQueue>("app.tarnwick.test.links.buffers", false);
        auto c = make("127.0.0.1", peer.port(), "lo", TransportKind::usbCable);
        c->start(own);
        if (pumpUntil(*own, [&] { return c->state() != ConnectionState::preparing(); }, 5)) settled = c->state();
        c->cancel();
    });
    // The connection's handler writes the fixture's states from that thread, so nothing here may
    // look at results before the join.
    setup.join();
    ASSERT_EQ(settled, ConnectionState::ready());
    EXPECT_EQ(log.count("socket buffers on lo below the request of 8388608 bytes"), 1u);
    // Each recorded line has to name the system maximum, so the log tells what was available and
    // not just that the request failed.
    for (const auto& line : log.lines()) EXPECT_NE(line.find(std::to_string(*maximum)), std::string::npos) << line;
}

// Since Linux 5.7 pinning a fresh socket to an interface needs no privilege:
// an ordinary user (here a child that gave up root and every capability) may.
TEST(SocketOptionsTest, BindingAFreshSocketToAnInterfaceNeedsNoPrivilegeOnCurrentKernels) {
    utsname system{};
    int major = 0, minor = 0;
    // A release such as "5.15.0-91-generic" gives 5 and 15; the rest is ignored.
    if (::uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2) GTEST_SKIP() << "no kernel version";
    if (major < 5 || (major == 5 && minor < 7)) GTEST_SKIP() << "before Linux 5.7 binding needs CAP_NET_RAW";
    // The privileges are given up in a child, because setuid from root cannot be undone and later
    // tests may still need them.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The user id has to change last: once root is gone, the groups can no longer be set. The
    // child ends through _exit so that it does not run the exit handlers or flush the buffered
    // output it copied from the test process.
    if (child == 0) {
        // nobody:nogroup; a failed drop would prove nothing, so it fails the test.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::_exit(fd >= 0 && bindSocketToInterface(fd, "lo") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 2 means the child could not become an ordinary user, 1 that it could but the socket
    // or its binding was refused.
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2 ? "could not drop privileges" : "binding was refused");
}

// A link over "bridge0" in a private namespace to the sink behind it, the
// test thread in the link's own end.
struct Bridge0Link {
    // Declared first and so destroyed last: the sink and the connection are gone before the
    // namespaces they live in.
    std::unique_ptr<testing::NetworkNamespaces> namespaces;
    std::unique_ptr<testing::TcpSink> sink;
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("app.tarnwick.test.links", false);
    // Filled by the handler that start() sets, in the order preparing, ready and then whatever
    // ends the link.
    std::vector<ConnectionState> states;
    std::shared_ptr<BSDBoundSocketConnection> connection;

    // Empty once the sink listens, else why the namespaces cannot be made here.
    std::string make() {
        std::string whyNot;
        namespaces = testing::NetworkNamespaces::make("bridge0", whyNot);
        if (!namespaces) return whyNot;
        sink = std::make_unique<testing::TcpSink>(*namespaces, 54321);
        if (!sink->waitUntilListening(5)) return "the sink does not listen";
        // Entered after the sink is up. A network namespace belongs to the thread, so sockets this
        // thread opens from here on are on the link's own end.
        if (!namespaces->enterLocal()) return "the test cannot enter the link's namespace";
        return {};
    }
    // Dials the sink; true once the connection is ready.
    bool start() {
        connection = std::make_shared<BSDBoundSocketConnection>(testing::NetworkNamespaces::kPeerIP, 54321, "bridge0",
                                                                TransportKind::thunderboltBridge);
        connection->setStateUpdateHandler([this](const ConnectionState& s) { states.push_back(s); });
        connection->start(queue);
        // Two states are enough to stop waiting: a connect that fails also reports a second one,
        // and the comparison then returns false without using up the five seconds.
        return pumpUntil(*queue, [&] { return states.size() >= 2; }, 5) && states[1] == ConnectionState::ready();
    }
};

// Through a real link: "bridge0" in a private namespace, the sink behind it.
TEST(BSDBoundSocketConnectionLinkTest, ReachesTheSinkThroughBridge0) {
    Bridge0Link link;
    if (auto why = link.make(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(link.start());
    auto& c = link.connection;
    auto& queue = link.queue;
    auto& states = link.states;
    auto& sink = *link.sink;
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
    // A second connection in the same namespace, recording into the same list that was just
    // cleared.
    auto pending = std::make_shared<BSDBoundSocketConnection>("169.254.50.3", 54321, "bridge0", TransportKind::thunderboltBridge);
    pending->setStateUpdateHandler([&](const ConnectionState& s) { states.push_back(s); });
    pending->start(queue);
    pumpFor(*queue, 0.1);
    pending->cancel();
    // Pumped again after the cancel, so a late result of the connect would show up in the list.
    pumpFor(*queue, 0.2);
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::preparing(), ConnectionState::cancelled()}));
}

// A receiver gone without a word (every packet of the link dropped from a
// moment on, as when the iMac's network or power goes) ends the link within
// ten seconds, whether the link was idle (keep-alive finds it) or had bytes
// to deliver (they stay unacknowledged): the connection fails with
// ETIMEDOUT, and so does the receive that waits on it.
TEST(BSDBoundSocketConnectionLinkTest, AReceiverThatFallsSilentEndsTheLinkWithinTenSeconds) {
    struct Case {
        const char* what;
        // Chooses which mechanism has to notice the silence: keep-alive probes when false,
        // unacknowledged data when true.
        bool sendsAfterTheDrop;
    } cases[] = {{"an idle link", false}, {"a link with bytes to deliver", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New namespaces for each case, since the rules that drop the packets stay in force in the
        // old ones.
        Bridge0Link bridge;
        if (auto why = bridge.make(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(bridge.start());
        auto& link = bridge.connection;
        auto& states = bridge.states;
        std::optional<ConnectionError> receiveError;
        link->receive(1, 65536, [&](std::optional<Bytes>, std::optional<ContentContext>, bool, std::optional<ConnectionError> e) {
            // A receive that ends without an error is stored as code 0, so it can be told from one
            // that never ended.
            receiveError = e ? e : ConnectionError::posix(0);
        });
        link->sendIgnoringCompletion(bytesOf("hello"));
        // Shows that the link carried data before the drop, so the later failure cannot come from
        // a link that never worked.
        ASSERT_TRUE(bridge.sink->waitForCount(5, 5));
        // The forked nft runs in this thread's namespace: the link's own end.
        const std::string drop = "nft add table inet tksilent && nft 'add chain inet tksilent in { type filter hook input "
                                 "priority 0; policy drop; }' && nft 'add chain inet tksilent out { type filter hook "
                                 "output priority 0; policy drop; }'";
        // The chains hold no rules, so their drop policy takes each packet in both directions. No
        // reset or closing packet gets through, and the connection has nothing but the silence to
        // go by.
        if (!testing::hasProgram("nft") || std::system((drop + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "nftables is not usable here";
        // The clock starts once the rules are in force, so the time nft needs is not counted.
        const auto droppedAt = std::chrono::steady_clock::now();
        if (c.sendsAfterTheDrop) link->sendIgnoringCompletion(bytesOf("are you there"));
        // The failure is the third state, after preparing and ready. Waiting 12 s, longer than the
        // limit of 10, lets a link that ends slightly late fail on its measured time below.
        ASSERT_TRUE(pumpUntil(*bridge.queue, [&] { return states.size() >= 3; }, 12)) << "the silent link is still up";
        const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - droppedAt).count();
        EXPECT_EQ(states[2], ConnectionState::failed(ConnectionError::posix(ETIMEDOUT)));
        EXPECT_LE(after, 10.0);
        EXPECT_GE(after, 5.0) << "a link is not given up on at its first silence";
        // The receive was outstanding before the drop and must end with the same error as the
        // connection, not stay waiting.
        EXPECT_EQ(receiveError, ConnectionError::posix(ETIMEDOUT));
        link->cancel();
    }
}

}  // namespace
}  // namespace tarnwick
