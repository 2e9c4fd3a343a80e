/*
 * Keeps a bounded queue of shared pictures, where each access to the changing members takes the
 * same lock.
 */
#include "relays/CameraFrameQueue.hpp"

#include <algorithm>

namespace tarnwick {

CameraFrameQueue::CameraFrameQueue(int64_t capacity) : capacity_(std::max<int64_t>(capacity, 1)) {}

void CameraFrameQueue::push(CameraPicturePtr picture) {
    std::lock_guard guard(lock_);
    // Making room first keeps the size within capacity_: with 3 places, A B C becomes B C D when D
    // is pushed.
    if (int64_t(frames_.size()) == capacity_) frames_.pop_front();
    frames_.push_back(std::move(picture));
    // Dropped pictures count too, so the number grows even when nobody takes any.
    enqueued_ += 1;
}

std::optional<CameraPicturePtr> CameraFrameQueue::takeOldest() {
    std::lock_guard guard(lock_);
    if (frames_.empty()) return std::nullopt;
    auto picture = std::move(frames_.front());
    frames_.pop_front();
    return picture;
}

void CameraFrameQueue::clear() {
    std::lock_guard guard(lock_);
    frames_.clear();
}

int64_t CameraFrameQueue::enqueued() const {
    std::lock_guard guard(lock_);
    return enqueued_;
}

std::size_t CameraFrameQueue::count() const {
    std::lock_guard guard(lock_);
    return frames_.size();
}

}  // namespace tarnwick
