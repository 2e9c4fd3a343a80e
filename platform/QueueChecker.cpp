/*
 * Accepts a caller inside the queue's own block; otherwise compares its thread with the first one
 * seen outside, even once the queue is gone.
 */
#include "platform/QueueChecker.hpp"

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

QueueChecker::QueueChecker(const std::shared_ptr<DispatchQueue>& queue) : queue_(queue) {}

bool QueueChecker::calledOnValidQueue() const {
    auto queue = queue_.lock();
    if (queue && queue->isCurrent()) return true;
    std::lock_guard guard(mutex_);
    if (!thread_) thread_ = std::this_thread::get_id();
    return *thread_ == std::this_thread::get_id();
}

}  // namespace tarnwick
