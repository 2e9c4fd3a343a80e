#pragma once
// The timed burst of filler packets from which a receiver measures the link
// rate: `testData` control packets of up to 1,000,000 bytes, one in flight at a
// time, until 1 s has passed or 256,000,000 bytes went out. Everything runs on
// the burst's own serial queue: `send` is called there, its completion (from
// any thread) hops back there, and `finish` is called there exactly once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick {

class DispatchQueue;

class PairProbeBurst : public std::enable_shared_from_this<PairProbeBurst> {
public:
    static constexpr int64_t kByteLimit = 256'000'000;
    static constexpr int64_t kChunkBytes = 1'000'000;
    static constexpr double kSeconds = 1.0;
    static constexpr double kShortestSeconds = 0.000001;

    using SendCompletion = std::function<void(std::optional<std::string> error)>;
    using Send = std::function<void(Bytes framed, SendCompletion completion)>;
    // Payload bytes delivered, the error if any, seconds (never below 0.000001).
    using Finish = std::function<void(int64_t payloadBytes, std::optional<std::string> error, double seconds)>;

    // `queue` is the burst's serial queue ("tb.pair-probe.burst" in the app).
    static std::shared_ptr<PairProbeBurst> make(std::shared_ptr<DispatchQueue> queue, std::function<double()> clock, Send send);

    // Schedules the run on the queue and returns at once. Call once.
    void start(Finish finish);

    // One `testData` packet of exactly `size` bytes (size ≥ 5): 00, size − 4 in
    // three big-endian bytes, 40, then zeros.
    static Bytes chunk(int64_t size);

private:
    PairProbeBurst(std::shared_ptr<DispatchQueue> queue, std::function<double()> clock, Send send)
        : queue_(std::move(queue)), clock_(std::move(clock)), send_(std::move(send)) {}
    void sendNext();
    void sent(int64_t chunkBytes, std::optional<std::string> error);
    void end(std::optional<std::string> error);

    // Touched on queue_ only.
    std::shared_ptr<DispatchQueue> queue_;
    std::function<double()> clock_;
    Send send_;
    Finish finish_;
    double started_ = 0;
    int64_t sent_ = 0;
    int64_t completedPayload_ = 0;
};

// A link rate in decimal Gbit/s from a finished burst, or nothing when the
// time is zero, negative or not finite, or the byte count is negative.
std::optional<double> burstGigabitsPerSecond(int64_t payloadBytes, double seconds);

}  // namespace tarnwick
