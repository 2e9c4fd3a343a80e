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

void writeSealedRecord(ByteView record, SealedRecordWrite write, StreamConnection& connection, bool& written) {
    written = true;
    SendCompletion completion = std::move(write.completion);
    const bool accounts = (write.latency || write.sentBytes) && !completion.isIdempotent();
    if (accounts) {
        auto clock = write.uptimeNs ? write.uptimeNs : std::function<uint64_t()>(uptimeNanoseconds);
        completion = SendCompletion::contentProcessed(
            [inner = std::move(completion.callback), clock, start = write.startUptimeNs, latency = write.latency,
             bytes = write.sentBytes, length = int64_t(record.size())](std::optional<ConnectionError> error) {
                if (!error) {
                    const uint64_t now = clock();
                    if (latency && now >= start) latency->recordQueueLatency(double(now - start) / 1'000'000.0);
                    if (bytes && length > 0) bytes->add(length);
                }
                inner(error);
            });
    }
    connection.send(Bytes(record.begin(), record.end()), ContentContext{!write.isFinal}, true, std::move(completion));
}

}  // namespace tarnwick
