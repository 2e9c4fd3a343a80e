#pragma once
// Secret bytes: private keys, symmetric and chaining keys, Diffie-Hellman
// results and the intermediates derived from them.
//
// A SecretBytes owns one buffer of a fixed size. It wipes the buffer before
// the memory goes back (on destruction, on reassignment and on `wipe`), so no
// secret outlives its owner in freed memory. It is never copied by accident:
// the only copy is the named `clone`; a move hands the buffer over and leaves
// the source empty. It never grows in place, so no reallocation leaves a stale
// copy behind. Equality runs in constant time for equal sizes (the size is not
// secret). Printing shows the size only.
//
// The memory comes from a memory resource (new/delete unless one is given);
// the copy made by `clone` uses the same resource.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory_resource>

#include "platform/Bytes.hpp"

namespace tarnwick {

class SecretBytes {
public:
    SecretBytes() noexcept = default;
    // `size` zero bytes.
    explicit SecretBytes(std::size_t size, std::pmr::memory_resource* memory = nullptr);
    // A copy of `bytes`.
    explicit SecretBytes(ByteView bytes, std::pmr::memory_resource* memory = nullptr);
    // Takes over the bytes of `source`: copies them and wipes `source`, which is left empty.
    static SecretBytes adopt(Bytes&& source);

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    // The one way to copy: a second owner of the same bytes.
    SecretBytes clone() const;
    // Zeroes the bytes and releases them; the object is empty afterwards.
    void wipe() noexcept;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    ByteView view() const noexcept { return ByteView(data_, size_); }
    operator ByteView() const noexcept { return view(); }  // NOLINT: a view copies nothing

    // Constant time over the bytes; a size difference answers false at once.
    bool operator==(const SecretBytes& other) const noexcept;
    friend bool operator==(const SecretBytes& secret, ByteView bytes) noexcept;

private:
    std::pmr::memory_resource* resource() const noexcept;

    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::pmr::memory_resource* memory_ = nullptr;  // nullptr: new/delete
};

// Zeroes `bytes` in a way the compiler does not drop.
void wipeBytes(std::span<uint8_t> bytes) noexcept;
// Zeroes the vector's bytes and empties it.
void wipeBytes(Bytes& bytes) noexcept;
// Compares without stopping at the first difference (false on a size difference).
bool constantTimeEqual(ByteView a, ByteView b) noexcept;

// Writes "SecretBytes(N bytes)", never the bytes.
std::ostream& operator<<(std::ostream& out, const SecretBytes& secret);

}  // namespace tarnwick
