/*
 * Keeps a picture's rows either in a ring of pages mapped twice back to back or, when there is no
 * ring, in a plain zeroed vector. A nonzero ringBytes_ marks the ring, and canScroll, row and the
 * destructor all go by it. A scroll moves only origin_, modulo the ring, and because the second
 * mapping continues the first, the picture stays contiguous from data() wherever the origin lands.
 */
#include "tiles/ReferenceRows.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace tarnwick {

namespace {

// The same pages twice, one after the other: `bytes` (a multiple of the page
// size) readable and writable at [base, base + 2 * bytes). Null on failure.
uint8_t* mapTwice(size_t bytes) {
    const int fd = ::memfd_create("tile reference", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    uint8_t* result = nullptr;
    if (::ftruncate(fd, off_t(bytes)) == 0) {
        // Reserving both halves first lets the MAP_FIXED calls replace pages owned here; otherwise
        // they could overwrite an unrelated mapping.
        void* span = ::mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (span != MAP_FAILED) {
            auto* base = static_cast<uint8_t*>(span);
            const bool first = ::mmap(base, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
            const bool second =
                first && ::mmap(base + bytes, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
            if (second) result = base;
            else ::munmap(span, 2 * bytes);
        }
    }
    ::close(fd);
    // The mappings keep the memory alive after the descriptor is closed.
    return result;
}

}  // namespace

ReferenceRows::ReferenceRows(int width, int height, int slackRows)
    : height_(height), rowBytes_(size_t(width) * 4) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (slackRows > 0 && page > 0 && width > 0 && height > 0) {
        // The ring's length is whole pages: a few rows more than asked where the
        // row length does not divide evenly.
        int rows = height + slackRows;
        while ((size_t(rows) * rowBytes_) % size_t(page) != 0) ++rows;
        ringBytes_ = size_t(rows) * rowBytes_;
        base_ = mapTwice(ringBytes_);
        // The rounding is added to the slack: with 4096-byte pages, 4000-byte rows, height 600 and
        // slack 64, 664 rows grow to 768 and slackRows_ becomes 168.
        if (base_) slackRows_ = rows - height;
        else ringBytes_ = 0;
    }
    if (!base_) {
        plain_.assign(size(), 0);
        base_ = plain_.data();
    }
}

ReferenceRows::~ReferenceRows() {
    if (ringBytes_ != 0) ::munmap(base_, 2 * ringBytes_);
}

bool ReferenceRows::canScroll(int dy) const { return ringBytes_ != 0 && dy != 0 && std::abs(dy) <= slackRows_; }

uint8_t* ReferenceRows::row(int y) {
    if (ringBytes_ == 0) {
        assert(y >= 0 && y < height_);
        return base_ + size_t(y) * rowBytes_;
    }
    assert(y >= -slackRows_ && y < height_ + slackRows_);
    const auto ring = int64_t(ringBytes_);
    int64_t at = (int64_t(origin_) + int64_t(y) * int64_t(rowBytes_)) % ring;
    // The remainder takes the sign of the dividend: row -1 at origin 0 gives -rowBytes_, which
    // becomes the ring's last row.
    if (at < 0) at += ring;
    return base_ + at;
}

void ReferenceRows::scroll(int dy) {
    assert(canScroll(dy));
    const auto ring = int64_t(ringBytes_);
    int64_t at = (int64_t(origin_) + int64_t(dy) * int64_t(rowBytes_)) % ring;
    if (at < 0) at += ring;
    // Rows that scroll into view hold old ring content until they are written.
    origin_ = size_t(at);
}

std::vector<uint8_t> ReferenceRows::copy() const { return std::vector<uint8_t>(data(), data() + size()); }

void ReferenceRows::assign(const std::vector<uint8_t>& picture) {
    assert(picture.size() == size());
    std::memcpy(data(), picture.data(), size());
}

void ReferenceRows::clear() { std::memset(data(), 0, size()); }

}  // namespace tarnwick
