/*
 * Matches incoming bytes with the one pending receive. The stream's side appends bytes or marks
 * the end or a failure, none of which runs a completion; takeReady() must be called afterwards to
 * collect what has become due. receive() makes that call itself, so waiting bytes are answered at
 * once. Completions leave as Delivery values for the caller to run.
 */
#include "links/StreamReceiveBuffer.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarnwick {

namespace {
// The consumed front is dropped once it is at least this large and at least
// as large as what is left, so each byte is moved at most once on average.
constexpr std::size_t kCompactAt = 64 * 1024;
}  // namespace

void StreamReceiveBuffer::Delivery::run() {
    if (!completion) return;
    auto context = content ? std::optional(ContentContext::defaultMessage()) : std::nullopt;
    completion(std::move(content), context, isComplete, error);
}

void StreamReceiveBuffer::append(ByteView bytes) {
    if (ended_ || failure_ || cancelled_ || bytes.empty()) return;
    storage_.insert(storage_.end(), bytes.begin(), bytes.end());
}

void StreamReceiveBuffer::markEnded() { ended_ = true; }

void StreamReceiveBuffer::markFailed(ConnectionError error) {
    if (!failure_) failure_ = error;
}

std::optional<StreamReceiveBuffer::Delivery> StreamReceiveBuffer::cancel() {
    cancelled_ = true;
    // Assigning a new object, unlike clear(), also lets go of the old storage.
    storage_ = Bytes();
    head_ = 0;
    if (!pending_) return std::nullopt;
    Delivery delivery{std::move(pending_->completion), std::nullopt, false, ConnectionError::posix(ECANCELED)};
    pending_.reset();
    return delivery;
}

void StreamReceiveBuffer::abandon() { pending_.reset(); }

std::optional<StreamReceiveBuffer::Delivery> StreamReceiveBuffer::receive(std::size_t minimum, std::size_t maximum,
                                                                         ReceiveCompletion completion) {
    auto refusal = [&](int code) {
        return std::optional(Delivery{std::move(completion), std::nullopt, false, ConnectionError::posix(code)});
    };
    if (cancelled_) return refusal(ECANCELED);
    if (pending_) return refusal(EBUSY);
    if (maximum == 0) return refusal(EINVAL);
    // Raising the minimum to 1 keeps a receive with minimum 0 from completing with no bytes on an
    // open stream.
    pending_ = Pending{std::max<std::size_t>(minimum, 1), maximum, std::move(completion)};
    return takeReady();
}

bool StreamReceiveBuffer::isReadyFor(const Pending& pending) const {
    return bufferedByteCount() >= pending.minimum || ended_ || failure_;
}

std::optional<StreamReceiveBuffer::Delivery> StreamReceiveBuffer::takeReady() {
    if (!pending_ || !isReadyFor(*pending_)) return std::nullopt;
    Pending pending = std::move(*pending_);
    // Cleared before the delivery is handed out, so its completion may issue the next receive
    // without meeting EBUSY.
    pending_.reset();
    return deliver(std::move(pending));
}

StreamReceiveBuffer::Delivery StreamReceiveBuffer::deliver(Pending pending) {
    Delivery delivery{std::move(pending.completion), std::nullopt, false, std::nullopt};
    if (bufferedByteCount() > 0) delivery.content = take(std::min(pending.maximum, bufferedByteCount()));
    // Checked after the take: with 10 bytes waiting at the end and a maximum of 6, the first
    // delivery has 6 bytes and isComplete false, the next 4 and true. A failure outranks the end.
    if (bufferedByteCount() == 0) {
        delivery.isComplete = ended_ && !failure_;
        // The error follows the last bytes rather than replacing them.
        if (!delivery.content) delivery.error = failure_;
    }
    return delivery;
}

Bytes StreamReceiveBuffer::take(std::size_t count) {
    auto first = storage_.begin() + static_cast<std::ptrdiff_t>(head_);
    Bytes out(first, first + static_cast<std::ptrdiff_t>(count));
    head_ += count;
    if (head_ == storage_.size()) {
        storage_.clear();
        head_ = 0;
    } else if (head_ >= kCompactAt && head_ >= storage_.size() - head_) {
        // Moves only the unread tail: with 100 KiB stored and 64 KiB consumed, 36 KiB move.
        storage_.erase(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    return out;
}

bool StreamReceiveBuffer::shouldPauseReading() const {
    if (bufferedByteCount() < limit_) return false;
    // A receive still short of its minimum keeps reading on past the limit; pausing then would
    // leave it waiting forever.
    return !(pending_ && pending_->minimum > bufferedByteCount());
}

}  // namespace tarnwick
