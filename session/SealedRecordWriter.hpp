#pragma once
// Writes one sealed record on a stream connection, with optional send
// accounting: when the send completes without error, the time from queueing
// (when it is not negative) goes to the link's latency aggregation and the
// record's length to a byte counter. The secure transport calls it for every
// sealed packet of the session and of the pipeline. Runs on its caller's
// queue; the accounting runs in the connection's completion, taking each
// counter's own lock in turn.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "links/StreamConnection.hpp"

namespace tarnwick {

class USBTransportTelemetry;

// A count of bytes sent, with its own lock.
class SentByteCounter {
public:
    void add(int64_t bytes);
    int64_t total() const;

private:
    mutable std::mutex lock_;
    int64_t total_ = 0;
};

struct SealedRecordWrite {
    bool isFinal = false;                        // the last message of the stream
    SendCompletion completion = SendCompletion::idempotent();
    uint64_t startUptimeNs = 0;                  // when the packet was queued
    std::shared_ptr<USBTransportTelemetry> latency;
    std::shared_ptr<SentByteCounter> sentBytes;
    std::function<uint64_t()> uptimeNs;          // the clock; uptime when empty
};

// Sets `written` before it returns.
void writeSealedRecord(ByteView record, SealedRecordWrite write, StreamConnection& connection, bool& written);

// `inner` (may be empty) with the accounting above around it, for a record
// of `length` bytes queued at `write.startUptimeNs`; `write.completion` is
// not used.
SendCompletion::Callback accountedCompletion(SendCompletion::Callback inner, const SealedRecordWrite& write,
                                             int64_t length);

}  // namespace tarnwick
