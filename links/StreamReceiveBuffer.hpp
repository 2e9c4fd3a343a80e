#pragma once
// The bytes a stream connection has read and not yet handed to its owner, and
// the one receive the owner may have outstanding. Every stream connection
// keeps one behind its own lock, so all of them answer a receive alike (the
// rules are written down in links/StreamConnection.hpp):
//  - a receive completes once max(minimum, 1) bytes wait, with at most
//    `maximum` of them;
//  - after the end of the stream or a failure the minimum no longer holds,
//    the maximum still does; isComplete comes with the delivery that leaves
//    nothing behind after the end, an error only once every byte is out;
//  - a second receive while one is outstanding is refused with EBUSY and the
//    first stays outstanding; a maximum of zero is refused with EINVAL;
//  - after cancel the outstanding receive and every later one end with
//    ECANCELED.
// Bytes are consumed by offset and the storage is compacted only when the
// consumed front outweighs what is left, so the cost is linear in the bytes
// received whatever the size of the receives. Not thread-safe: the owning
// connection guards it.

#include <cstddef>
#include <optional>

#include "links/StreamConnection.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

class StreamReceiveBuffer {
public:
    // Reading pauses above this many waiting bytes: more than any single
    // receive the sender's owners ask for, small enough to bound what a peer
    // that sends without pause can make us hold.
    static constexpr std::size_t kDefaultLimit = std::size_t(8) << 20;

    // One completion with its arguments, run by the connection on the thread
    // or queue it chooses, outside its lock.
    struct Delivery {
        ReceiveCompletion completion;
        std::optional<Bytes> content;
        bool isComplete = false;
        std::optional<ConnectionError> error;
        void run();
    };

    explicit StreamReceiveBuffer(std::size_t limit = kDefaultLimit) : limit_(limit) {}

    // The stream's side. Bytes after the end, a failure or cancel are dropped;
    // the first failure is the one kept.
    void append(ByteView bytes);
    void markEnded();
    void markFailed(ConnectionError error);
    // Ends receiving for good; returns the outstanding receive, completed with ECANCELED.
    std::optional<Delivery> cancel();
    // Drops the outstanding receive without completing it (an owner going away).
    void abandon();

    // The owner's side: registers the receive, or returns what to run at once
    // (a refusal, or bytes already waiting).
    std::optional<Delivery> receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion);
    // What the outstanding receive can be given now, if anything.
    std::optional<Delivery> takeReady();

    std::size_t bufferedByteCount() const { return storage_.size() - head_; }
    bool hasOutstandingReceive() const { return pending_.has_value(); }
    bool isEnded() const { return ended_; }
    // True while the connection should leave the socket unread: more than the
    // limit waits and no outstanding receive still needs more than that.
    bool shouldPauseReading() const;

private:
    struct Pending {
        std::size_t minimum;
        std::size_t maximum;
        ReceiveCompletion completion;
    };
    bool isReadyFor(const Pending& pending) const;
    Delivery deliver(Pending pending);
    Bytes take(std::size_t count);

    std::size_t limit_;
    Bytes storage_;
    std::size_t head_ = 0;  // bytes of storage_ already handed out
    std::optional<Pending> pending_;
    bool ended_ = false;
    bool cancelled_ = false;
    std::optional<ConnectionError> failure_;
};

}  // namespace tarnwick
