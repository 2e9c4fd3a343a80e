/*
 * Joins two ends in memory, so that what one sends lands in the other's inbound_ without a socket.
 * When data, an end or an error can satisfy a receive, inbound_ yields a Delivery, which normally
 * runs on the receiving end's queue. Each end has its own mutex_, which is released before the
 * peer, a handler or a completion is called; this keeps the two ends from deadlocking on each
 * other. Call start before counting on asynchronous deliveries, because without a queue they run
 * on the calling thread.
 */
#include "links/fake/LoopbackStreamConnection.hpp"

#include <cerrno>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

// The ends refer to each other weakly, so the caller must keep both alive.
std::pair<std::shared_ptr<LoopbackStreamConnection>, std::shared_ptr<LoopbackStreamConnection>>
LoopbackStreamConnection::makePair() {
    auto a = std::shared_ptr<LoopbackStreamConnection>(new LoopbackStreamConnection());
    auto b = std::shared_ptr<LoopbackStreamConnection>(new LoopbackStreamConnection());
    a->peer_ = b;
    b->peer_ = a;
    return {a, b};
}

// The current state is not replayed to a new handler, so set it before start to see every change.
void LoopbackStreamConnection::setStateUpdateHandler(StateUpdateHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

StateUpdateHandler LoopbackStreamConnection::stateUpdateHandler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

// end sets cancelled_ before it reports the state, and in that gap only cancelled gets through.
// The handler is copied under the lock and called outside it, so it may call back into this
// connection.
void LoopbackStreamConnection::setState(ConnectionState state) {
    StateUpdateHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Nothing follows cancelled, not even a start still queued.
        if (state_.kind == ConnectionState::Case::cancelled || (cancelled_ && state.kind != ConnectionState::Case::cancelled))
            return;
        state_ = state;
        handler = handler_;
    }
    if (handler) handler(state);
}

void LoopbackStreamConnection::start(std::shared_ptr<DispatchQueue> queue) {
    {
        std::lock_guard lock(mutex_);
        queue_ = queue;
    }
    // The queued block does not keep the connection alive, and after a cancel both of its state
    // changes are ignored.
    std::weak_ptr<LoopbackStreamConnection> weak = weak_from_this();
    queue->async([weak] {
        if (auto self = weak.lock()) {
            self->setState(ConnectionState::preparing());
            self->setState(ConnectionState::ready());
        }
    });
}

void LoopbackStreamConnection::cancel() { end(false); }

void LoopbackStreamConnection::reset() { end(true); }

// Only the first call acts, so the peer sees a single end: a normal end of stream after cancel,
// ECONNRESET after reset. This end's pending receive then completes on the calling thread, before
// cancelled is reported.
void LoopbackStreamConnection::end(bool abruptly) {
    std::optional<Delivery> delivery;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        delivery = inbound_.cancel();
    }
    if (auto peer = peer_.lock()) {
        if (abruptly) {
            peer->arriveReset();
        } else {
            peer->arrive({}, true);
        }
    }
    if (delivery) delivery->run();
    setState(ConnectionState::cancelled());
}

void LoopbackStreamConnection::send(std::optional<Bytes> content, ContentContext, bool isComplete,
                                    SendCompletion completion) {
    std::optional<ConnectionError> refusal;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            refusal = ConnectionError::posix(ECANCELED);
        } else if (broken_) {
            // Once the peer has reset, each later send is refused with the stored error.
            refusal = broken_;
        } else if (content && !content->empty()) {
            sent_.push_back(*content);
        }
    }
    if (refusal) {
        completion.complete(refusal);
        return;
    }
    // Empty content is not recorded but still passed on, since isComplete may mark the end. If the
    // peer is gone the bytes are dropped and the send still completes without an error.
    if (auto peer = peer_.lock()) peer->arrive(content ? ByteView(*content) : ByteView(), isComplete);
    completion.complete(std::nullopt);
}

void LoopbackStreamConnection::arrive(ByteView bytes, bool ended) {
    std::optional<Delivery> delivery;
    {
        std::lock_guard lock(mutex_);
        // Bytes go in before the end mark, so that the last ones belong to the stream it closes.
        inbound_.append(bytes);
        if (ended) inbound_.markEnded();
        delivery = inbound_.takeReady();
    }
    post(std::move(delivery));
}

void LoopbackStreamConnection::arriveReset() {
    const auto error = ConnectionError::posix(ECONNRESET);
    std::optional<Delivery> delivery;
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        broken_ = error;
        inbound_.markFailed(error);
        delivery = inbound_.takeReady();
        queue = queue_;
    }
    post(std::move(delivery));
    std::weak_ptr<LoopbackStreamConnection> weak = weak_from_this();
    // Queued after the delivery, so on a serial queue a waiting receive learns of the error before
    // the handler does. Without a queue no failed state is reported.
    if (queue) queue->async([weak, error] {
        if (auto self = weak.lock()) self->setState(ConnectionState::failed(error));
    });
}

void LoopbackStreamConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                       ReceiveCompletion completion) {
    std::optional<Delivery> delivery;
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
        delivery = inbound_.receive(minimumIncompleteLength, maximumLength, std::move(completion));
    }
    // After a cancel the answer comes at once on the calling thread, not through the queue.
    if (cancelled && delivery) {
        delivery->run();
        return;
    }
    post(std::move(delivery));
}

// Completions run on this end's queue, never inside the caller's send or receive.
void LoopbackStreamConnection::post(std::optional<Delivery> delivery) {
    if (!delivery) return;
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        queue = queue_;
    }
    if (!queue) {
        delivery->run();
        return;
    }
    // Sharing the Delivery lets the queued closure be copied without copying it, and it runs even
    // if this connection is gone by then.
    auto shared = std::make_shared<Delivery>(std::move(*delivery));
    queue->async([shared] { shared->run(); });
}

std::size_t LoopbackStreamConnection::bufferedByteCount() const {
    std::lock_guard lock(mutex_);
    return inbound_.bufferedByteCount();
}

// One entry per accepted, non-empty send, so callers can check how the data was split; sentBytes
// joins them in order.
std::vector<Bytes> LoopbackStreamConnection::sentChunks() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

Bytes LoopbackStreamConnection::sentBytes() const {
    std::lock_guard lock(mutex_);
    Bytes all;
    for (const auto& chunk : sent_) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

void LoopbackStreamConnection::clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

}  // namespace tarnwick
