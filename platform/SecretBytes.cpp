/*
 * Holds secret bytes in a buffer that is zeroed before it goes back to its memory resource.
 * Destruction, reassignment and an explicit wipe share one release path. An empty object is a null
 * pointer with size 0, which that path and the comparisons accept.
 */
#include "platform/SecretBytes.hpp"

#include <sodium.h>

#include <algorithm>
#include <ostream>
#include <utility>

namespace tarnwick {

SecretBytes::SecretBytes(std::size_t size, std::pmr::memory_resource* memory) : memory_(memory) {
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(resource()->allocate(size, alignof(std::max_align_t)));
    size_ = size;
    std::fill_n(data_, size_, uint8_t{0});
}

SecretBytes::SecretBytes(ByteView bytes, std::pmr::memory_resource* memory) : SecretBytes(bytes.size(), memory) {
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data_);
}

SecretBytes SecretBytes::adopt(Bytes&& source) {
    // Copied first and wiped second: the vector's own memory cannot be kept, because wipe releases
    // through a memory resource.
    SecretBytes secret{ByteView(source)};
    wipeBytes(source);
    return secret;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), memory_(other.memory_) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old buffer must go while memory_ still names the resource it came from. The check
        // above keeps a self-move from wiping its own bytes.
        wipe();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        memory_ = other.memory_;
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes SecretBytes::clone() const { return SecretBytes(view(), memory_); }

void SecretBytes::wipe() noexcept {
    if (data_ == nullptr) return;
    sodium_memzero(data_, size_);
    // Size and alignment must match those given to allocate, so size_ is reset only afterwards.
    resource()->deallocate(data_, size_, alignof(std::max_align_t));
    data_ = nullptr;
    size_ = 0;
}

std::pmr::memory_resource* SecretBytes::resource() const noexcept {
    return memory_ != nullptr ? memory_ : std::pmr::new_delete_resource();
}

bool SecretBytes::operator==(const SecretBytes& other) const noexcept { return constantTimeEqual(view(), other.view()); }

bool operator==(const SecretBytes& secret, ByteView bytes) noexcept { return constantTimeEqual(secret.view(), bytes); }

void wipeBytes(std::span<uint8_t> bytes) noexcept {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipeBytes(Bytes& bytes) noexcept {
    // Zeroing comes before clear, which sets the size to 0 and would leave nothing to wipe.
    wipeBytes(std::span<uint8_t>(bytes));
    bytes.clear();
}

bool constantTimeEqual(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::ostream& operator<<(std::ostream& out, const SecretBytes& secret) {
    return out << "SecretBytes(" << secret.size() << " bytes)";
}

}  // namespace tarnwick
