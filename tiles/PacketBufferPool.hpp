#pragma once
// A few large packet buffers kept for reuse, so that a steady stream of tile
// packets does not allocate and free megabytes every frame. Buffers are 64-byte
// aligned and grow in 1 MiB steps so that packets of similar size share a buffer;
// the pool keeps at most 4 of them and at most 192 MiB. Free-threaded: a packet is
// assembled on one queue and released wherever its last holder drops it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tarnwick {

class PacketBufferPool : public std::enable_shared_from_this<PacketBufferPool> {
public:
    static constexpr size_t granularity = 1'048'576;
    static constexpr size_t maxKeptBuffers = 4;
    static constexpr size_t maxKeptBytes = 201'326'592;
    static constexpr size_t alignment = 64;

    struct Buffer {
        uint8_t* data = nullptr;
        size_t capacity = 0;
        bool fresh = false;
    };

    PacketBufferPool() = default;
    ~PacketBufferPool();
    PacketBufferPool(const PacketBufferPool&) = delete;
    PacketBufferPool& operator=(const PacketBufferPool&) = delete;

    // The smallest kept buffer of at least `size` bytes (the earliest among equal
    // capacities), or a fresh one of `size` rounded up to whole MiB.
    Buffer take(size_t size);
    // Keeps the buffer when the pool holds at most 3 and stays within 192 MiB;
    // frees it otherwise. A null buffer is ignored.
    void giveBack(uint8_t* buffer, size_t capacity);

    // The names the assembler uses.
    Buffer acquire(size_t size) { return take(size); }
    void release(uint8_t* buffer, size_t capacity) { giveBack(buffer, capacity); }

    size_t keptCount() const;
    size_t keptBytes() const;

    // Raw aligned memory of the pool's kind, for callers that manage it themselves.
    static uint8_t* allocate(size_t capacity);
    static void deallocate(uint8_t* buffer);

private:
    mutable std::mutex lock_;
    std::vector<std::pair<uint8_t*, size_t>> free_;
    size_t bytes_ = 0;
};

// The bytes of one packet written into a pool buffer. When the last holder lets go
// the buffer goes back to the pool (or is freed when the pool is gone).
class PooledPacket {
public:
    PooledPacket(std::shared_ptr<PacketBufferPool> pool, PacketBufferPool::Buffer buffer, size_t size);
    ~PooledPacket();
    PooledPacket(const PooledPacket&) = delete;
    PooledPacket& operator=(const PooledPacket&) = delete;

    uint8_t* data() { return buffer_.data; }
    const uint8_t* data() const { return buffer_.data; }
    size_t size() const { return size_; }
    void setSize(size_t size) { size_ = size; }
    size_t capacity() const { return buffer_.capacity; }
    bool wasFresh() const { return buffer_.fresh; }
    std::span<const uint8_t> bytes() const { return {buffer_.data, size_}; }

private:
    std::weak_ptr<PacketBufferPool> pool_;
    PacketBufferPool::Buffer buffer_;
    size_t size_;
};

}  // namespace tarnwick
