/*
 * Sends a record over a stream connection and, where counters are supplied, wraps the completion
 * so that a successful send is measured before the caller's own callback runs.
 */
#include "session/SealedRecordWriter.hpp"

#include "links/USBTransportHealthMonitor.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

void SentByteCounter::add(int64_t bytes) {
    std::lock_guard lock(lock_);
    total_ += bytes;
}

int64_t SentByteCounter::total() const {
    std::lock_guard lock(lock_);
    return total_;
}

SendCompletion::Callback accountedCompletion(SendCompletion::Callback inner, const SealedRecordWrite& write,
                                             int64_t length) {
    // The clock and counters are captured by value, because the completion may run after `write`
    // is gone.
    auto clock = write.uptimeNs ? write.uptimeNs : std::function<uint64_t()>(uptimeNanoseconds);
    return [inner = std::move(inner), clock, start = write.startUptimeNs, latency = write.latency,
            bytes = write.sentBytes, length](std::optional<ConnectionError> error) {
        if (!error) {
            const uint64_t now = clock();
            // Nanoseconds become milliseconds: 2,500,000 ns is recorded as 2.5. Without the check
            // on `now`, the unsigned subtraction could wrap to a huge latency.
            if (latency && now >= start) latency->recordQueueLatency(double(now - start) / 1'000'000.0);
            if (bytes && length > 0) bytes->add(length);
        }
        if (inner) inner(error);
    };
}

void writeSealedRecord(ByteView record, SealedRecordWrite write, StreamConnection& connection, bool& written) {
    written = true;
    SendCompletion completion = std::move(write.completion);
    // An idempotent completion is passed on unchanged, so such a send reaches neither counter.
    const bool accounts = (write.latency || write.sentBytes) && !completion.isIdempotent();
    if (accounts)
        completion = SendCompletion::contentProcessed(
            accountedCompletion(std::move(completion.callback), write, int64_t(record.size())));
    connection.send(Bytes(record.begin(), record.end()), ContentContext{!write.isFinal}, true, std::move(completion));
}

}  // namespace tarnwick
