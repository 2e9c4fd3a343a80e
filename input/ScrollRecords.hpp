#pragma once
// Where input and picture timing meet, one of each per app: the last scroll
// event seen over the streamed display (written by the desktop's scroll
// source and the momentum pacer, read by the picture's scroll prediction and
// second pass) and the display time of a recent
// captured frame (published by the picture, read by the pacer for its
// release grid). Each has its own lock, a leaf: nothing else is locked
// while it is held. The recent scroll events themselves go to the tile
// encoder's scroll event ring.

#include <cstdint>
#include <mutex>
#include <optional>

namespace tarnwick {

struct ScrollSample {
    double uptime = 0;  // seconds; 0: no sample yet
    int momentumPhase = 0;
    int scrollPhase = 0;
    double deltaY = 0;
    bool operator==(const ScrollSample&) const = default;
};

class LatestScrollSample {
public:
    void store(const ScrollSample& sample) {
        std::lock_guard guard(lock_);
        sample_ = sample;
    }
    ScrollSample read() const {
        std::lock_guard guard(lock_);
        return sample_;
    }

private:
    mutable std::mutex lock_;
    ScrollSample sample_;  // guarded by lock_
};

class DisplayTimeAnchor {
public:
    static constexpr uint64_t freshNanoseconds = 2'000'000'000;

    // `now`: the host clock (nanoseconds) at publishing.
    void publish(uint64_t displayTime, uint64_t now) {
        std::lock_guard guard(lock_);
        displayTime_ = displayTime;
        publishedAt_ = now;
    }
    // The display time while it is less than 2 s old; a `now` before the
    // publication counts as very old.
    std::optional<uint64_t> recent(uint64_t now) const {
        std::lock_guard guard(lock_);
        if (publishedAt_ == 0 || now < publishedAt_ || now - publishedAt_ >= freshNanoseconds) return std::nullopt;
        return displayTime_;
    }

private:
    mutable std::mutex lock_;
    uint64_t displayTime_ = 0;  // guarded by lock_
    uint64_t publishedAt_ = 0;  // guarded by lock_; 0: never
};

}  // namespace tarnwick
