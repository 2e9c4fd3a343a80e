/*
 * Sends filler packets one after another and reports how much payload was delivered and in what
 * time. start arms the time limit and sends the first chunk; each completion returns to the queue,
 * where sent counts it and sends the next. A set finish_ marks a running burst, and end clears it,
 * so later completions and the timer do nothing.
 */
#include "protocol/PairProbeBurst.hpp"

#include <algorithm>
#include <cmath>

#include "platform/DispatchQueue.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

std::shared_ptr<PairProbeBurst> PairProbeBurst::make(std::shared_ptr<DispatchQueue> queue, std::function<double()> clock,
                                                     Send send) {
    return std::shared_ptr<PairProbeBurst>(new PairProbeBurst(std::move(queue), std::move(clock), std::move(send)));
}

Bytes PairProbeBurst::chunk(int64_t size) {
    Bytes bytes(static_cast<size_t>(std::max<int64_t>(size, 5)), 0);
    const auto length = static_cast<uint32_t>(bytes.size() - 4);
    // Only three length bytes are written, so size must stay below 16,777,220. For 1,000,000 the
    // length is 999,996, written 00 0F 42 3C.
    bytes[1] = static_cast<uint8_t>(length >> 16);
    bytes[2] = static_cast<uint8_t>(length >> 8);
    bytes[3] = static_cast<uint8_t>(length);
    bytes[4] = monitorPacketCode(MonitorPacketType::testData);
    return bytes;
}

void PairProbeBurst::start(Finish finish) {
    // The queued start holds the burst weakly: a burst dropped before its
    // queue runs simply never starts (and a queue that never runs cannot keep
    // the burst, and through it the queue, alive).
    std::weak_ptr<PairProbeBurst> weakSelf = shared_from_this();
    queue_->async([weakSelf, finish = std::move(finish)]() mutable {
        auto self = weakSelf.lock();
        if (!self) return;
        self->finish_ = std::move(finish);
        self->started_ = self->clock_();
        std::weak_ptr<PairProbeBurst> weak = self;
        // Armed before the first send, so a send that is slow to complete cannot delay the end.
        self->queue_->asyncAfter(kSeconds, [weak] {
            if (auto burst = weak.lock()) burst->end(std::nullopt);  // time-up
        });
        self->sendNext();
    });
}

void PairProbeBurst::sendNext() {
    if (!finish_) return;
    // Written as a negation so that a clock giving NaN also ends the burst.
    if (!(clock_() - started_ < kSeconds) || sent_ > kByteLimit - 1) return end(std::nullopt);
    const int64_t rest = kByteLimit - sent_;
    const int64_t size = rest > kChunkBytes - 1 ? kChunkBytes : rest;
    // Five bytes are header, so anything smaller than 6 would carry no payload.
    if (size < 6) return end(std::nullopt);
    sent_ += size;
    auto self = shared_from_this();
    // The completion holds the burst strongly, keeping it alive while a chunk is in flight.
    send_(chunk(size), [self, size](std::optional<std::string> error) {
        self->queue_->async([self, size, error = std::move(error)]() mutable { self->sent(size, std::move(error)); });
    });
}

void PairProbeBurst::sent(int64_t chunkBytes, std::optional<std::string> error) {
    if (!finish_) return;
    if (error) return end(std::move(error));
    // Counted only on completion, without the 5 header bytes: a full chunk adds 999,995. A chunk
    // still in flight at time-up is left out.
    completedPayload_ += chunkBytes - 5;
    sendNext();
}

void PairProbeBurst::end(std::optional<std::string> error) {
    if (!finish_) return;
    // Cleared before the call, so nothing that finish triggers can report a second time.
    auto finish = std::exchange(finish_, nullptr);
    finish(completedPayload_, std::move(error), std::max(clock_() - started_, kShortestSeconds));
}

std::optional<double> burstGigabitsPerSecond(int64_t payloadBytes, double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0 || payloadBytes < 0) return std::nullopt;
    // 125,000,000 bytes in 1 s give 1.0.
    const double rate = static_cast<double>(payloadBytes) * 8 / 1e9 / seconds;
    if (!std::isfinite(rate)) return std::nullopt;
    return rate;
}

}  // namespace tarnwick
