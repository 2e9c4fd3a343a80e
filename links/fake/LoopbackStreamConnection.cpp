#include "links/fake/LoopbackStreamConnection.hpp"

#include <cerrno>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

std::pair<std::shared_ptr<LoopbackStreamConnection>, std::shared_ptr<LoopbackStreamConnection>>
LoopbackStreamConnection::makePair() {
    auto a = std::shared_ptr<LoopbackStreamConnection>(new LoopbackStreamConnection());
    auto b = std::shared_ptr<LoopbackStreamConnection>(new LoopbackStreamConnection());
    a->peer_ = b;
    b->peer_ = a;
    return {a, b};
}

void LoopbackStreamConnection::setStateUpdateHandler(StateUpdateHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

StateUpdateHandler LoopbackStreamConnection::stateUpdateHandler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

void LoopbackStreamConnection::setState(ConnectionState state) {
    StateUpdateHandler handler;
    {
        std::lock_guard lock(mutex_);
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
    std::weak_ptr<LoopbackStreamConnection> weak = weak_from_this();
    queue->async([weak] {
        if (auto self = weak.lock()) {
            self->setState(ConnectionState::preparing());
            self->setState(ConnectionState::ready());
        }
    });
}

void LoopbackStreamConnection::cancel() {
    std::optional<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        pending = std::move(pending_);
        pending_.reset();
    }
    if (auto peer = peer_.lock()) peer->arrive({}, true);
    if (pending) pending->completion(std::nullopt, std::nullopt, false, ConnectionError::posix(ECANCELED));
    setState(ConnectionState::cancelled());
}

void LoopbackStreamConnection::send(std::optional<Bytes> content, ContentContext, bool isComplete,
                                    SendCompletion completion) {
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
        if (!cancelled && content && !content->empty()) sent_.push_back(*content);
    }
    if (cancelled) {
        completion.complete(ConnectionError::posix(ECANCELED));
        return;
    }
    if (auto peer = peer_.lock()) peer->arrive(content ? ByteView(*content) : ByteView(), isComplete);
    completion.complete(std::nullopt);
}

void LoopbackStreamConnection::arrive(ByteView bytes, bool ended) {
    {
        std::lock_guard lock(mutex_);
        inbox_.insert(inbox_.end(), bytes.begin(), bytes.end());
        if (ended) peerEnded_ = true;
    }
    scheduleDelivery();
}

void LoopbackStreamConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                       ReceiveCompletion completion) {
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
        if (!cancelled) pending_ = Pending{std::max<std::size_t>(minimumIncompleteLength, 1), maximumLength, std::move(completion)};
    }
    if (cancelled) {
        completion(std::nullopt, std::nullopt, false, ConnectionError::posix(ECANCELED));
        return;
    }
    scheduleDelivery();
}

void LoopbackStreamConnection::scheduleDelivery() {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || !queue_) return;
        if (inbox_.size() < pending_->minimum && !peerEnded_) return;
        queue = queue_;
    }
    std::weak_ptr<LoopbackStreamConnection> weak = weak_from_this();
    queue->async([weak] {
        if (auto self = weak.lock()) self->deliver();
    });
}

void LoopbackStreamConnection::deliver() {
    std::optional<Pending> pending;
    std::optional<Bytes> bytes;
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        if (!pending_) return;
        if (inbox_.size() < pending_->minimum && !peerEnded_) return;
        pending = std::move(pending_);
        pending_.reset();
        if (!inbox_.empty()) {
            const std::size_t count = std::min(inbox_.size(), pending->maximum);
            bytes = Bytes(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(count));
            inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(count));
        }
        ended = peerEnded_ && inbox_.empty();
    }
    pending->completion(std::move(bytes), bytes ? std::optional(ContentContext::defaultMessage()) : std::nullopt,
                        ended, std::nullopt);
}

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
