/*
 * Lends large aligned buffers and keeps returned ones for later packets. Taking a buffer removes
 * it from the free list and giving it back may list it again, with bytes_ following the sum of the
 * listed capacities under the same mutex. The pool does not track lent buffers: PooledPacket
 * remembers its own and returns it when destroyed, through a weak pointer that does not keep the
 * pool alive.
 */
#include "tiles/PacketBufferPool.hpp"

#include <cstdlib>
#include <new>

namespace tarnwick {

uint8_t* PacketBufferPool::allocate(size_t capacity) {
    // The capacity should be a multiple of the alignment, as whole MiB are.
    void* memory = std::aligned_alloc(alignment, capacity);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<uint8_t*>(memory);
}

void PacketBufferPool::deallocate(uint8_t* buffer) { std::free(buffer); }

PacketBufferPool::~PacketBufferPool() {
    for (auto& [buffer, capacity] : free_) deallocate(buffer);
}

PacketBufferPool::Buffer PacketBufferPool::take(size_t size) {
    {
        std::lock_guard guard(lock_);
        size_t best = free_.size();
        for (size_t i = 0; i < free_.size(); ++i) {
            if (free_[i].second >= size && (best == free_.size() || free_[i].second < free_[best].second)) best = i;
        }
        if (best != free_.size()) {
            auto [buffer, capacity] = free_[best];
            free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
            bytes_ -= capacity;
            return {buffer, capacity, false};
        }
    }
    // Allocation happens after the lock is released. Size 0 still gets 1 MiB, and 1,048,577 bytes
    // get 2 MiB.
    size_t steps = (size + granularity - 1) / granularity;
    size_t capacity = (steps == 0 ? 1 : steps) * granularity;
    return {allocate(capacity), capacity, true};
}

void PacketBufferPool::giveBack(uint8_t* buffer, size_t capacity) {
    if (buffer == nullptr) return;
    {
        std::lock_guard guard(lock_);
        if (free_.size() < maxKeptBuffers && bytes_ + capacity <= maxKeptBytes) {
            free_.emplace_back(buffer, capacity);
            bytes_ += capacity;
            return;
        }
    }
    deallocate(buffer);
}

size_t PacketBufferPool::keptCount() const {
    std::lock_guard guard(lock_);
    return free_.size();
}

size_t PacketBufferPool::keptBytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

PooledPacket::PooledPacket(std::shared_ptr<PacketBufferPool> pool, PacketBufferPool::Buffer buffer, size_t size)
    : pool_(pool), buffer_(buffer), size_(size) {}

PooledPacket::~PooledPacket() {
    if (auto pool = pool_.lock()) {
        pool->giveBack(buffer_.data, buffer_.capacity);
    } else {
        PacketBufferPool::deallocate(buffer_.data);
    }
}

}  // namespace tarnwick
