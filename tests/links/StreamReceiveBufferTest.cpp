/*
 * Drives the receive buffer by hand, with no socket behind it. The receive, takeReady and cancel
 * calls hand back an optional delivery, and the run helper completes it, so a test decides when a
 * callback fires and can look at the buffer in between. The callback writes the outcome into a
 * Got. Appending bytes or marking the end completes nothing by itself: takeReady has to follow
 * before an outstanding receive can finish.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "links/StreamReceiveBuffer.hpp"
#include "tests/support/ThreadCpuTime.hpp"

namespace tarnwick {
namespace {

struct Got {
    std::optional<Bytes> content;
    std::optional<ContentContext> context;
    bool isComplete = false;
    std::optional<ConnectionError> error;
    int calls = 0;
};

// The returned callback keeps a reference to the Got, which must therefore outlive the receive.
ReceiveCompletion into(Got& got) {
    return [&got](std::optional<Bytes> content, std::optional<ContentContext> context, bool isComplete,
                  std::optional<ConnectionError> error) {
        // The whole struct is replaced so that no content or error from an earlier completion
        // lingers; the old count is read first and carries over.
        got = Got{std::move(content), context, isComplete, error, got.calls + 1};
    };
}

void run(std::optional<StreamReceiveBuffer::Delivery> delivery) {
    if (delivery) delivery->run();
}

TEST(StreamReceiveBufferTest, ReceivesWaitForTheMinimumAndTakeAtMostTheMaximum) {
    StreamReceiveBuffer buffer;
    Got got;
    run(buffer.receive(4, 6, into(got)));
    EXPECT_EQ(got.calls, 0);
    buffer.append(bytesOf("abc"));
    run(buffer.takeReady());
    EXPECT_EQ(got.calls, 0) << "three bytes do not meet a minimum of four";
    // Three and seven bytes make ten: the maximum of six goes out and four stay buffered.
    buffer.append(bytesOf("defghij"));
    run(buffer.takeReady());
    EXPECT_EQ(got.content, bytesOf("abcdef"));
    EXPECT_EQ(got.context, ContentContext::defaultMessage());
    EXPECT_FALSE(got.isComplete);
    EXPECT_EQ(buffer.bufferedByteCount(), 4u);
    // Waiting bytes come back at once; a minimum of zero still needs a byte.
    run(buffer.receive(0, 100, into(got)));
    EXPECT_EQ(got.content, bytesOf("ghij"));
    EXPECT_EQ(got.calls, 2);
    run(buffer.receive(0, 100, into(got)));
    EXPECT_EQ(got.calls, 2);
    EXPECT_TRUE(buffer.hasOutstandingReceive());
}

TEST(StreamReceiveBufferTest, ASecondReceiveIsRefusedAndTheFirstStays) {
    StreamReceiveBuffer buffer;
    Got first, second, zero;
    run(buffer.receive(1, 10, into(first)));
    // The refusal goes to the second callback and leaves the first receive in place, so the byte
    // appended next still reaches first.
    run(buffer.receive(1, 10, into(second)));
    EXPECT_EQ(second.error, ConnectionError::posix(EBUSY));
    buffer.append(bytesOf("x"));
    run(buffer.takeReady());
    EXPECT_EQ(first.content, bytesOf("x"));
    // A maximum of zero could never deliver a byte, so it is refused and does not become
    // outstanding.
    run(buffer.receive(1, 0, into(zero)));
    EXPECT_EQ(zero.error, ConnectionError::posix(EINVAL));
    EXPECT_FALSE(buffer.hasOutstandingReceive());
}

TEST(StreamReceiveBufferTest, TheEndAndFailuresKeepTheMaximumAndComeAfterTheLastByte) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case& c : {Case{"end", false}, Case{"failure", true}}) {
        StreamReceiveBuffer buffer;
        Got got;
        // A minimum above the maximum is accepted. Six bytes stay below 100, so it takes the end
        // or the failure to release them, four and then two.
        run(buffer.receive(100, 4, into(got)));
        buffer.append(bytesOf("abcdef"));
        if (c.fails) {
            buffer.markFailed(ConnectionError::posix(ECONNRESET));
            // The first failure is the one kept: the loop below expects ECONNRESET, not EPIPE.
            buffer.markFailed(ConnectionError::posix(EPIPE));
        } else {
            buffer.markEnded();
        }
        // Bytes after the end or failure are dropped, or the second receive would return more than
        // ef.
        buffer.append(bytesOf("late"));
        run(buffer.takeReady());
        EXPECT_EQ(got.content, bytesOf("abcd")) << c.name << ": the minimum lapses, the maximum holds";
        EXPECT_FALSE(got.isComplete) << c.name;
        EXPECT_FALSE(got.error) << c.name;
        run(buffer.receive(1, 4, into(got)));
        EXPECT_EQ(got.content, bytesOf("ef")) << c.name;
        EXPECT_EQ(got.isComplete, !c.fails) << c.name << ": complete with the last bytes";
        EXPECT_FALSE(got.error) << c.name << ": bytes first, the error after them";
        for (int again = 0; again < 2; ++again) {
            run(buffer.receive(1, 4, into(got)));
            EXPECT_FALSE(got.content) << c.name;
            EXPECT_EQ(got.isComplete, !c.fails) << c.name;
            EXPECT_EQ(got.error, c.fails ? std::optional(ConnectionError::posix(ECONNRESET)) : std::nullopt) << c.name;
        }
    }
}

TEST(StreamReceiveBufferTest, CancelEndsTheOutstandingReceiveAndEveryLaterOne) {
    StreamReceiveBuffer buffer;
    Got got, later, dropped;
    buffer.append(bytesOf("unread"));
    // Six buffered bytes do not meet the minimum of 100, so this receive is still outstanding when
    // cancel ends it and discards them.
    run(buffer.receive(100, 200, into(got)));
    run(buffer.cancel());
    EXPECT_EQ(got.error, ConnectionError::posix(ECANCELED));
    EXPECT_EQ(buffer.bufferedByteCount(), 0u);
    run(buffer.receive(1, 2, into(later)));
    EXPECT_EQ(later.error, ConnectionError::posix(ECANCELED));
    EXPECT_FALSE(buffer.cancel());

    StreamReceiveBuffer abandoned;
    run(abandoned.receive(1, 2, into(dropped)));
    abandoned.abandon();
    run(abandoned.cancel());
    EXPECT_EQ(dropped.calls, 0) << "an abandoned receive is never completed";
}

TEST(StreamReceiveBufferTest, ReadingPausesAboveTheLimitUnlessAReceiveNeedsMore) {
    StreamReceiveBuffer buffer(1000);
    buffer.append(Bytes(999, 1));
    EXPECT_FALSE(buffer.shouldPauseReading());
    // The limit itself counts: 999 bytes read on, 1000 pause.
    buffer.append(Bytes(1, 1));
    EXPECT_TRUE(buffer.shouldPauseReading());
    Got got;
    // With reading paused at 1000 bytes, the minimum of 1500 could never be met and the receive
    // would wait forever.
    run(buffer.receive(1500, 2000, into(got)));
    EXPECT_FALSE(buffer.shouldPauseReading()) << "the outstanding receive waits for more than the limit";
    buffer.append(Bytes(500, 1));
    run(buffer.takeReady());
    EXPECT_EQ(got.content->size(), 1500u);
    EXPECT_FALSE(buffer.shouldPauseReading());
}

// Consuming from the front must not move what is left each time: taken five
// bytes at a time, 1 MiB cost over a hundred gigabytes of copying (minutes);
// linear, it takes a fraction of a second even under the sanitizers.
TEST(StreamReceiveBufferTest, TinyReceivesCostTimeLinearInTheBytes) {
    StreamReceiveBuffer buffer(std::size_t(16) << 20);
    const Bytes chunk(1 << 20, 7);
    buffer.append(chunk);
    std::size_t received = 0;
    const double start = tarnwick::testing::threadCpuSeconds();
    while (buffer.bufferedByteCount() > 0) {
        // The callback can be empty because the delivery is not run; its content is read directly.
        // Five at a time, 1,048,576 bytes take 209,716 receives, the last with one byte.
        auto delivery = buffer.receive(1, 5, {});
        ASSERT_TRUE(delivery);
        received += delivery->content->size();
    }
    const double cpuSeconds = tarnwick::testing::threadCpuSeconds() - start;
    EXPECT_EQ(received, chunk.size());
    EXPECT_LT(cpuSeconds, 2.0);
}

}  // namespace
}  // namespace tarnwick
