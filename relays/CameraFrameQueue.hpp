#pragma once
// The decoded pictures of one iMac waiting for the camera bridge, oldest
// first. A full queue drops its oldest picture, so a slow reader always finds
// the newest few. Pushed from the session's inbound side, taken on the main
// queue; one lock guards everything.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "relays/CameraPicture.hpp"

namespace tarnwick {

class CameraFrameQueue {
public:
    // A capacity below 1 becomes 1.
    explicit CameraFrameQueue(int64_t capacity);

    int64_t capacity() const { return capacity_; }
    void push(CameraPicturePtr picture);
    // The oldest waiting picture, taken out; none when empty.
    std::optional<CameraPicturePtr> takeOldest();
    // Every waiting picture goes; the count of pictures ever pushed stays.
    void clear();
    int64_t enqueued() const;
    std::size_t count() const;

private:
    const int64_t capacity_;
    mutable std::mutex lock_;
    std::deque<CameraPicturePtr> frames_;  // guarded by lock_
    int64_t enqueued_ = 0;                 // guarded by lock_; only grows
};

}  // namespace tarnwick
