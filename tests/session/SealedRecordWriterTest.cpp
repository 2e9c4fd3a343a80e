// Send accounting of the sealed record writer.
#include <gtest/gtest.h>

#include <cerrno>

#include "links/TransportTelemetry.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "pipeline/SealedRecordWriter.hpp"
#include "session/SealedRecordWriter.hpp"
#include "tests/session/RecordingConnection.hpp"

using namespace tarnwick;

namespace {

using HeldSends = tarnwick::testing::RecordingConnection;

// Follows a sealed record from the write to its completion, on a connection that keeps each
// completion until the test calls it. Byte and latency figures therefore move when a send
// completes, not when it is handed over. The counters are shared with the write, so the test reads
// here what the completion recorded. The last case takes the same rule through the pipeline's
// writer and its intervals.
struct Accounted {
    std::shared_ptr<USBTransportTelemetry> latency = std::make_shared<USBTransportTelemetry>();
    std::shared_ptr<SentByteCounter> bytes = std::make_shared<SentByteCounter>();
    // The outer optional tells whether the completion ran, the inner one which error it brought. A
    // successful send leaves an outer value holding an empty inner one.
    std::optional<std::optional<ConnectionError>> callerSaw;
};

// The completion keeps a reference to the Accounted, which must outlive it. The clock stands still
// at now: a start of 1'000'000 and a now of 4'000'000 describe a send that took 3 ms.
SealedRecordWrite accountedWrite(Accounted& a, uint64_t start, uint64_t now) {
    SealedRecordWrite w;
    w.startUptimeNs = start;
    w.latency = a.latency;
    w.sentBytes = a.bytes;
    w.uptimeNs = [now] { return now; };
    w.completion = SendCompletion::contentProcessed([&a](std::optional<ConnectionError> e) { a.callerSaw = e; });
    return w;
}

TEST(SealedRecordWriter, CompletedSendCountsLatencyAndBytes) {
    HeldSends connection;
    Accounted a;
    bool written = false;
    writeSealedRecord(Bytes(10, 7), accountedWrite(a, 1'000'000, 4'000'000), connection, written);
    // Already set while the completion is still held, so it speaks of the handover and not of
    // success.
    EXPECT_TRUE(written);
    ASSERT_EQ(connection.sent.size(), 1u);
    EXPECT_TRUE(connection.contexts[0].isDefaultMessage);
    connection.completions[0].complete(std::nullopt);
    EXPECT_EQ(a.bytes->total(), 10);
    EXPECT_EQ(a.latency->latency().queueSampleCount, 1);
    ASSERT_TRUE(a.callerSaw);
    EXPECT_FALSE(*a.callerSaw);
}

TEST(SealedRecordWriter, FailedSendCountsNothingButStillCompletes) {
    HeldSends connection;
    Accounted a;
    bool written = false;
    writeSealedRecord(Bytes(10, 7), accountedWrite(a, 1'000'000, 4'000'000), connection, written);
    connection.completions[0].complete(ConnectionError::posix(EPIPE));
    EXPECT_EQ(a.bytes->total(), 0);
    EXPECT_EQ(a.latency->latency().queueSampleCount, 0);
    // Both levels are checked before the next line dereferences them: the caller must be told, and
    // told of an error.
    ASSERT_TRUE(a.callerSaw && *a.callerSaw);
    EXPECT_EQ((*a.callerSaw)->code, EPIPE);
}

// The clock reads 1 ms before the start. Both values are unsigned, so a plain subtraction would
// wrap to a huge latency; the sample is left out while the three bytes still count.
TEST(SealedRecordWriter, CompletionBeforeTheStartCountsOnlyBytes) {
    HeldSends connection;
    Accounted a;
    bool written = false;
    writeSealedRecord(Bytes(3, 1), accountedWrite(a, 5'000'000, 4'000'000), connection, written);
    connection.completions[0].complete(std::nullopt);
    EXPECT_EQ(a.bytes->total(), 3);
    EXPECT_EQ(a.latency->latency().queueSampleCount, 0);
}

TEST(SealedRecordWriter, FinalRecordLeavesTheDefaultContext) {
    HeldSends connection;
    SealedRecordWrite w;
    // Nothing else is set, so a final record has to go out without counters, a clock or a caller's
    // completion.
    w.isFinal = true;
    bool written = false;
    writeSealedRecord(Bytes{1}, std::move(w), connection, written);
    ASSERT_EQ(connection.contexts.size(), 1u);
    EXPECT_FALSE(connection.contexts[0].isDefaultMessage);
    EXPECT_TRUE(connection.completions[0].isIdempotent());
}

// The pipeline's writer counts what the connection sent into the transport
// figures: bytes of sends that completed without an error, nothing else.
TEST(SealedRecordWriter, ThePipelinesWriterCountsWireBytesOfCompletedSends) {
    auto connection = std::make_shared<HeldSends>();
    // The first interval opens at 10.0, so taking it at 12.0 gives the 2.0 seconds expected below.
    auto telemetry = std::make_shared<ConnectionDiagnostics::TransportTelemetry>(1e9, 10.0);
    auto write = makeSealedRecordWriter(SecureSessionTransport::make(false), connection, telemetry);
    int completed = 0;
    auto count = [&completed](std::optional<ConnectionError>) { ++completed; };
    // handedOver means that the connection has the record; no completion has run at this point.
    ASSERT_EQ(write(Bytes(40, 1), count), SealedWriteOutcome::handedOver);
    ASSERT_EQ(write(Bytes(25, 2), count), SealedWriteOutcome::handedOver);
    ASSERT_EQ(write(Bytes(7, 3), count), SealedWriteOutcome::handedOver);
    ASSERT_EQ(connection->sent.size(), 3u);
    connection->completions[0].complete(std::nullopt);
    connection->completions[1].complete(ConnectionError::posix(EPIPE));
    EXPECT_EQ(completed, 2) << "the caller hears of every completion";
    const auto interval = telemetry->takeInterval(12.0);
    ASSERT_TRUE(interval);
    // The expected figure is the size of what reached the connection, not the 40 bytes passed in,
    // so the test need not know what sealing adds.
    EXPECT_EQ(interval->wireBytes, int64_t(connection->sent[0].size())) << "the failed and the pending send count nothing";
    EXPECT_DOUBLE_EQ(interval->seconds, 2.0);
    EXPECT_DOUBLE_EQ(interval->bandwidthCapBitsPerSecond, 1e9);
    // Bytes belong to the interval in which their send completes: this record was handed over
    // during the first interval and counts in the second.
    connection->completions[2].complete(std::nullopt);
    EXPECT_EQ(telemetry->takeInterval(13.0)->wireBytes, int64_t(connection->sent[2].size())) << "a new interval";
}

}  // namespace
