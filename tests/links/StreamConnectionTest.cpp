/*
 * Takes a loopback connection pair through start, send, receive and cancel. Both ends share a
 * queue that runs only when pumped, which shows what completes inside a call and what waits for
 * the queue.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "links/fake/LoopbackStreamConnection.hpp"
#include "platform/PumpedQueue.hpp"

using namespace tarnwick;

namespace {
// What the latest receive completion delivered. Each completion overwrites the fields, while
// `calls` keeps counting.
struct Received {
    std::optional<Bytes> bytes;
    bool complete = false;
    std::optional<ConnectionError> error;
    int calls = 0;
};

// The completion writes through a reference, so the `Received` must outlive any receive still
// pending.
ReceiveCompletion into(Received& r) {
    return [&r](std::optional<Bytes> bytes, std::optional<ContentContext>, bool complete,
                std::optional<ConnectionError> error) {
        r.bytes = std::move(bytes);
        r.complete = complete;
        r.error = error;
        ++r.calls;
    };
}
}  // namespace

TEST(StreamConnectionTest, LoopbackPairCarriesBytesAndCompletesSendsAtOnce) {
    auto queue = std::make_shared<PumpedQueue>("app.tarnwick.test.loopback", true);
    auto [a, b] = LoopbackStreamConnection::makePair();
    std::vector<ConnectionState> states;
    a->setStateUpdateHandler([&](const ConnectionState& s) { states.push_back(s); });
    a->start(queue);
    b->start(queue);
    queue->runUntilIdle();
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::preparing(), ConnectionState::ready()}));

    // The three-argument send and sendIgnoringCompletion both go out; the
    // completion runs before send returns.
    bool completed = false;
    a->send(bytesOf("abc"), false, SendCompletion::contentProcessed([&](std::optional<ConnectionError> e) {
                EXPECT_FALSE(e);
                completed = true;
            }));
    EXPECT_TRUE(completed);
    a->sendIgnoringCompletion(bytesOf("def"));
    EXPECT_EQ(a->sentBytes(), bytesOf("abcdef"));

    // Received bytes arrive on the queue, never inside the sender's call.
    Received r;
    b->receive(1, 4, into(r));
    EXPECT_EQ(r.calls, 0);
    queue->runUntilIdle();
    // At most 4 of the 6 bytes are handed over; the connection keeps "ef" for the next receive.
    EXPECT_EQ(r.bytes, bytesOf("abcd"));
    // A minimum of 1 means two bytes are enough, far below the maximum of 100.
    b->receive(1, 100, into(r));
    queue->runUntilIdle();
    EXPECT_EQ(r.bytes, bytesOf("ef"));

    // Cancel: the peer sees the end of the stream, later work fails with ECANCELED.
    b->receive(1, 100, into(r));
    // The receive above is still pending, and the peer's cancel completes it without bytes.
    a->cancel();
    queue->runUntilIdle();
    EXPECT_TRUE(r.complete);
    EXPECT_FALSE(r.bytes);
    EXPECT_EQ(states.back(), ConnectionState::cancelled());
    std::optional<ConnectionError> sendError;
    a->send(bytesOf("late"), false, SendCompletion::contentProcessed([&](auto e) { sendError = e; }));
    // The queue was not pumped since, so the failure too is reported inside the call.
    EXPECT_EQ(sendError, ConnectionError::posix(ECANCELED));
    Received late;
    a->receive(1, 10, into(late));
    EXPECT_EQ(late.error, ConnectionError::posix(ECANCELED));
    EXPECT_EQ(ConnectionState::failed(ConnectionError::posix(ECONNREFUSED)).description().rfind("failed(POSIX error", 0), 0u);
}
