// One contract, every stream connection: the interface-bound socket, the
// in-memory loopback pair and the peer's TCP connection answer the same
// calls the same way (links/StreamConnection.hpp states the rules).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "links/BSDBoundSocketConnection.hpp"
#include "links/StreamReceiveBuffer.hpp"
#include "links/fake/LoopbackStreamConnection.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/links/LinkTestSupport.hpp"
#include "tests/peer/TcpStreamConnection.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

using testing::pumpFor;
using TcpFarEnd = testing::LoopbackListener;

// Adds a default limit of five seconds, so a call that never completes fails its test instead of
// hanging it.
bool pumpUntil(PumpedQueue& queue, const std::function<bool()>& done, double seconds = 5) {
    return testing::pumpUntil(queue, done, seconds);
}

// One implementation with a far end the test drives.
class Harness {
public:
    virtual ~Harness() = default;
    virtual std::shared_ptr<StreamConnection> connection() = 0;
    // Starts the connection; empty when ready, else why it cannot run here.
    virtual std::optional<std::string> connect(const std::shared_ptr<PumpedQueue>& queue) = 0;
    // The three far-end actions differ in what the near end sees: bytes, an orderly end of the
    // stream, or an abrupt error.
    virtual void farWrite(const Bytes& bytes) = 0;
    virtual void farClose() = 0;
    virtual void farReset() = 0;
    // Bytes the near connection has taken in and its owner has not yet received. Tests wait on
    // this to know that data has arrived.
    virtual size_t buffered() const = 0;
    // The far end's socket, where the connection runs over one.
    virtual int farSocket() const { return -1; }
};

// Starts the connection and waits until it settles: empty when it became
// ready, else what it reported.
std::optional<std::string> startUntilReady(PumpedQueue& queue, const std::shared_ptr<DispatchQueue>& shared,
                                           StreamConnection& c) {
    // Preparing is not an outcome, so it is passed over; ready, failed or cancelled ends the wait.
    std::optional<ConnectionState> settled;
    c.setStateUpdateHandler([&settled](const ConnectionState& s) {
        if (s.kind != ConnectionState::Case::preparing) settled = s;
    });
    c.start(shared);
    bool done = pumpUntil(queue, [&] { return settled.has_value(); });
    // The handler refers to a local of this function, so it has to be gone before the return.
    // Clearing it also means a test that installs its own handler later does not see the ready
    // state.
    c.setStateUpdateHandler({});
    if (!done) return "the connection never settled";
    if (*settled != ConnectionState::ready()) return settled->description();
    return std::nullopt;
}

// A connection over a real socket, its far end a loopback listener.
template <class Connection>
class SocketHarness final : public Harness {
public:
    using Make = std::function<std::shared_ptr<Connection>(uint16_t port)>;
    explicit SocketHarness(Make make) : make_(std::move(make)) {}
    ~SocketHarness() override {
        // The connection is null until connect() ran. The cancel matters because the peer's TCP
        // reader thread holds its own reference: dropping this one alone would leave the thread
        // waiting in a read.
        if (connection_) connection_->cancel();
    }
    std::shared_ptr<StreamConnection> connection() override { return connection_; }
    std::optional<std::string> connect(const std::shared_ptr<PumpedQueue>& queue) override {
        connection_ = make_(far_.port());
        // The kernel finishes the handshake for a listening socket by itself, so the near end can
        // become ready before accept() is called below.
        if (auto failure = startUntilReady(*queue, queue, *connection_)) return "cannot connect here: " + *failure;
        if (!far_.accept()) return "the listener saw no connection";
        return std::nullopt;
    }
    void farWrite(const Bytes& bytes) override { far_.write(bytes); }
    void farClose() override { far_.close(); }
    void farReset() override { far_.reset(); }
    size_t buffered() const override { return connection_->bufferedByteCount(); }
    int farSocket() const override { return far_.socket(); }

private:
    Make make_;
    TcpFarEnd far_;
    std::shared_ptr<Connection> connection_;
};

// Both ends are the same class and run on the one pumped queue, so neither end's callbacks run
// until the test pumps.
class LoopbackHarness final : public Harness {
public:
    std::shared_ptr<StreamConnection> connection() override { return near_; }
    std::optional<std::string> connect(const std::shared_ptr<PumpedQueue>& queue) override {
        std::tie(near_, far_) = LoopbackStreamConnection::makePair();
        // The far end is started first, so it is already running when the near end is waited for.
        far_->start(queue);
        return startUntilReady(*queue, queue, *near_);
    }
    void farWrite(const Bytes& bytes) override { far_->sendIgnoringCompletion(bytes); }
    void farClose() override { far_->cancel(); }
    void farReset() override { far_->reset(); }
    size_t buffered() const override { return near_->bufferedByteCount(); }

private:
    std::shared_ptr<LoopbackStreamConnection> near_, far_;
};

// One row of the parameter table. The factory builds a new harness for each test, so no connection
// is shared between cases.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<Harness>()> make;
    bool overASocket = true;
};

// GoogleTest finds this by name when it prints a parameter; without it a failure would show the
// struct's raw bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {
    {"BoundSocket",
     [] {
         // Pinned to "lo"; a kernel that refuses the binding reports failed and the case is skipped.
         return std::make_unique<SocketHarness<BSDBoundSocketConnection>>([](uint16_t port) {
             return std::make_shared<BSDBoundSocketConnection>("127.0.0.1", port, "lo", TransportKind::networkLink,
                                                               TarnTransport::LinkRole::primary,
                                                               [] { return std::map<std::string, ConnectionPathKind>{}; });
         });
     }},
    {"Loopback", [] { return std::make_unique<LoopbackHarness>(); }, false},
    {"PeerTcp",
     [] {
         return std::make_unique<SocketHarness<peer::TcpStreamConnection>>(
             [](uint16_t port) { return peer::TcpStreamConnection::make("127.0.0.1", port); });
     }},
};

// What one receive reported, plus how often its completion ran, so a test can tell "not yet" from
// "delivered empty".
struct Got {
    std::optional<Bytes> content;
    bool isComplete = false;
    std::optional<ConnectionError> error;
    int calls = 0;
};

// The Got is held by reference and must outlive the receive. Each completion replaces the whole
// record but carries the count on, so one Got can serve several receives in turn: after the
// second, calls is 2.
ReceiveCompletion into(Got& got) {
    return [&got](std::optional<Bytes> content, std::optional<ContentContext>, bool isComplete,
                  std::optional<ConnectionError> error) { got = Got{std::move(content), isComplete, error, got.calls + 1}; };
}

class StreamConnectionContractTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        queue = std::make_shared<PumpedQueue>("app.tarnwick.test.contract", false);
        harness = GetParam().make();
        // The skip returns from SetUp before c is set, which is why TearDown checks it for null.
        if (auto whyNot = harness->connect(queue)) GTEST_SKIP() << *whyNot;
        c = harness->connection();
    }
    void TearDown() override {
        if (c) c->cancel();
        // Cancelling may leave callbacks on the queue; they run here while the harness still
        // exists.
        if (queue) queue->runUntilIdle();
    }
    // TCP may split a write into several reads. Waiting for the full count first makes the size of
    // the next delivery predictable.
    bool waitBuffered(size_t count) {
        return pumpUntil(*queue, [&] { return harness->buffered() >= count; });
    }
    // The count is a running total over the same Got, so a second receive into it waits for 2.
    bool received(const Got& got, int calls = 1) {
        return pumpUntil(*queue, [&] { return got.calls >= calls; });
    }

    std::shared_ptr<PumpedQueue> queue;
    std::unique_ptr<Harness> harness;
    std::shared_ptr<StreamConnection> c;
};

TEST_P(StreamConnectionContractTest, ReceivesHonourMinimumAndMaximumAndRefuseASecondOne) {
    harness->farWrite(bytesOf("abcdefghij"));
    ASSERT_TRUE(waitBuffered(10));
    Got got;
    // Ten bytes are waiting, so the maximum decides: six are delivered at once and four stay for
    // the next receive.
    c->receive(4, 6, into(got));
    ASSERT_TRUE(received(got));
    EXPECT_EQ(got.content, bytesOf("abcdef"));
    EXPECT_FALSE(got.isComplete);
    c->receive(1, 100, into(got));
    ASSERT_TRUE(received(got, 2));
    EXPECT_EQ(got.content, bytesOf("ghij"));

    // Two records are needed, because the refused receive must report without touching the one
    // still pending.
    Got first, second;
    c->receive(5, 100, into(first));
    c->receive(1, 100, into(second));
    ASSERT_TRUE(received(second));
    EXPECT_EQ(second.error, ConnectionError::posix(EBUSY)) << "one receive at a time; the first one stays";
    harness->farWrite(bytesOf("kl"));
    // Nothing is expected to happen here, so the queue is pumped for a fixed time to give a wrong
    // delivery the chance to show.
    pumpFor(*queue, 0.05);
    EXPECT_EQ(first.calls, 0) << "two bytes do not meet a minimum of five";
    harness->farWrite(bytesOf("mno"));
    ASSERT_TRUE(received(first));
    EXPECT_EQ(first.content, bytesOf("klmno"));
}

TEST_P(StreamConnectionContractTest, TheEndOfTheStreamKeepsTheMaximumAndCompletesWithTheLastBytes) {
    harness->farWrite(bytesOf("abcdefg"));
    ASSERT_TRUE(waitBuffered(7));
    harness->farClose();
    Got got;
    // The minimum of 100 can never be met by seven bytes; only the end of the stream releases
    // them. They come out as four, then three with the completion flag, then an empty completed
    // receive without an error.
    c->receive(100, 4, into(got));
    ASSERT_TRUE(received(got));
    EXPECT_EQ(got.content, bytesOf("abcd")) << "the minimum lapses at the end, the maximum holds";
    EXPECT_FALSE(got.isComplete);
    c->receive(100, 4, into(got));
    ASSERT_TRUE(received(got, 2));
    EXPECT_EQ(got.content, bytesOf("efg"));
    EXPECT_TRUE(got.isComplete);
    c->receive(1, 4, into(got));
    ASSERT_TRUE(received(got, 3));
    EXPECT_FALSE(got.content);
    EXPECT_TRUE(got.isComplete);
    EXPECT_FALSE(got.error);
}

TEST_P(StreamConnectionContractTest, CancelEndsTheReceiveReportsCancelledOnceAndRefusesLaterWork) {
    std::vector<ConnectionState> states;
    // Installed after the connection became ready, so the list should hold nothing but what the
    // cancels cause.
    c->setStateUpdateHandler([&](const ConnectionState& s) { states.push_back(s); });
    Got got;
    c->receive(1, 10, into(got));
    c->cancel();
    // The second cancel must be silent; the comparison with a list of exactly one state below
    // would catch a repeat.
    c->cancel();
    ASSERT_TRUE(received(got));
    EXPECT_EQ(got.error, ConnectionError::posix(ECANCELED));
    pumpFor(*queue, 0.05);
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::cancelled()});
    std::optional<ConnectionError> sendError;
    c->send(bytesOf("late"), false, SendCompletion::contentProcessed([&](auto e) { sendError = e; }));
    // Checked without pumping: on a cancelled connection the send's completion has to run before
    // send() returns.
    EXPECT_EQ(sendError, ConnectionError::posix(ECANCELED));
    Got late;
    c->receive(1, 10, into(late));
    ASSERT_TRUE(received(late));
    EXPECT_EQ(late.error, ConnectionError::posix(ECANCELED));
}

// An owner that, like the secure session transport, sends while holding its
// own lock and closes the connection from its state handler under that lock.
class LockingOwner {
public:
    explicit LockingOwner(std::shared_ptr<StreamConnection> connection) : connection_(std::move(connection)) {
        // The handler captures a bare this, so the destructor has to remove it before the owner
        // goes away.
        connection_->setStateUpdateHandler([this](const ConnectionState& s) { onState(s); });
    }
    ~LockingOwner() { connection_->setStateUpdateHandler({}); }
    // The send's error when it completed at once.
    std::optional<ConnectionError> send(const Bytes& bytes) {
        // Shared with the completion because that may run after this function has returned. An
        // empty result therefore means no error so far, not that the bytes arrived.
        auto error = std::make_shared<std::optional<ConnectionError>>();
        std::lock_guard lock(mutex_);
        // Set only around the call, so a handler running while it is true was called from inside
        // send() on this thread.
        insideSend_ = true;
        connection_->send(bytes, false, SendCompletion::contentProcessed([error](auto e) { *error = e; }));
        insideSend_ = false;
        return *error;
    }
    bool closed = false;
    bool reenteredFromSend = false;
    std::vector<ConnectionState> states;

private:
    void onState(const ConnectionState& s) {
        states.push_back(s);
        // Cancelled is only recorded. It is brought about by the cancel() below, so acting on it
        // as well would start the closing over again.
        if (s.kind != ConnectionState::Case::failed) return;
        // With a plain mutex this would deadlock; the flag shows it instead.
        if (insideSend_) {
            reenteredFromSend = true;
            return;
        }
        // The same lock send() takes. It is free here only if the state arrives from the queue
        // after send() has returned.
        std::lock_guard lock(mutex_);
        connection_->cancel();
        closed = true;
    }

    std::shared_ptr<StreamConnection> connection_;
    std::mutex mutex_;
    bool insideSend_ = false;
};

TEST_P(StreamConnectionContractTest, AHandlerThatClosesTheTransportOnAFailedSendCompletes) {
    LockingOwner owner(c);
    harness->farReset();
    // The reset reaches the socket at once on loopback; the first write after
    // it fails. No pumping here: the failure must come from the send path.
    std::optional<ConnectionError> error;
    // Up to 200 tries five milliseconds apart allow about a second for the reset to show. The
    // first write may still be accepted, so one attempt would not be enough.
    for (int attempt = 0; attempt < 200 && !error; ++attempt) {
        error = owner.send(bytesOf("after the reset"));
        if (!error) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(error) << "no send failed after the far end reset the stream";
    EXPECT_FALSE(owner.reenteredFromSend) << "failed was reported from inside send()";
    // The failure was queued during the send, so only now, when the queue is pumped, can the
    // handler run and close the connection.
    ASSERT_TRUE(pumpUntil(*queue, [&] { return owner.closed; })) << "failed never reached the handler";
    EXPECT_FALSE(owner.reenteredFromSend);
    // Failed comes first and the owner's own cancel adds cancelled last.
    ASSERT_GE(owner.states.size(), 2u);
    EXPECT_EQ(owner.states.front().kind, ConnectionState::Case::failed);
    EXPECT_EQ(owner.states.back(), ConnectionState::cancelled());
    std::optional<ConnectionError> later = owner.send(bytesOf("x"));
    EXPECT_EQ(later, ConnectionError::posix(ECANCELED));
}

// Flow control is the kernel's: only the connections over a real socket take
// this case (the in-memory pair has no socket whose sends could stall).
class StreamSocketContractTest : public StreamConnectionContractTest {};

// A far end that writes without pause while the owner receives nothing: the
// connection holds at most its limit (plus one read), TCP pushes back on the
// writer, and every byte comes through once the owner reads again.
TEST_P(StreamSocketContractTest, APeerThatSendsWithoutPauseIsHeldBackByFlowControl) {
    const int far = harness->farSocket();
    ASSERT_GE(far, 0) << "a socket connection without a far socket";
    ::fcntl(far, F_SETFL, ::fcntl(far, F_GETFL, 0) | O_NONBLOCK);
    // 96 MiB, a ceiling that ends the loop if the writer is never held back.
    const size_t cap = size_t(96) << 20;
    const Bytes chunk(65536, 0x42);
    size_t sent = 0;
    int stalls = 0;
    // Only five stalls in a row count as held back. A write that gets through resets the count,
    // since the connection was then still draining the socket.
    while (sent < cap && stalls < 5) {
        ssize_t n = ::send(far, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            stalls = 0;
            continue;
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        pumpFor(*queue, 0.05);  // the connection may read now
        // A zero timeout only asks: 0 means that the socket still has no room after the connection
        // had its chance to read.
        pollfd p{far, POLLOUT, 0};
        if (::poll(&p, 1, 0) == 0) ++stalls;
    }
    EXPECT_LT(sent, cap) << "the writer was never held back";
    // A connection that checks the limit before a read can pass it by that read, here 65536 bytes
    // at most.
    const size_t limit = StreamReceiveBuffer::kDefaultLimit + 65536;
    EXPECT_LE(harness->buffered(), limit);
    EXPECT_GE(harness->buffered(), StreamReceiveBuffer::kDefaultLimit / 2) << "reading paused far too early";

    size_t got = 0;
    bool failed = false;
    // Each completion asks for the next receive, so one is outstanding at a time. The chain stops
    // at an error or once all sent bytes are in, and refers to locals that must live until then.
    std::function<void()> next = [&] {
        c->receive(1, 1 << 20, [&](std::optional<Bytes> bytes, auto, bool, std::optional<ConnectionError> e) {
            if (bytes) got += bytes->size();
            failed = failed || e.has_value();
            if (!e && got < sent) next();
        });
    };
    next();
    ASSERT_TRUE(pumpUntil(*queue, [&] { return got >= sent || failed; }, 20));
    EXPECT_FALSE(failed);
    EXPECT_EQ(got, sent) << "reading resumes once the owner takes bytes again";
}

// Becomes part of the test's name, where GoogleTest accepts only letters, digits and underscores;
// new entries in the table must keep to that.
std::string kindName(const ::testing::TestParamInfo<Kind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryStreamConnection, StreamConnectionContractTest, ::testing::ValuesIn(kKinds), kindName);
INSTANTIATE_TEST_SUITE_P(EverySocketConnection, StreamSocketContractTest,
                         ::testing::ValuesIn([] {
                             // Takes the socket rows from the same table, so a new socket
                             // connection added there gets the flow control case too.
                             std::vector<Kind> kinds;
                             for (const Kind& kind : kKinds)
                                 if (kind.overASocket) kinds.push_back(kind);
                             return kinds;
                         }()),
                         kindName);

}  // namespace
}  // namespace tarnwick
