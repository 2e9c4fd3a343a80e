/*
 * Keeps one picture up to date from a stream of tile packets and lets other threads read it. The
 * first packet with a plausible header creates the receiver model at that size, with a worker pool
 * if the machine's default worker count allows one; each packet then goes to that same model.
 * Every method takes lock_, so a reader waits while a packet is decoded and sees the picture
 * between packets, not in the middle of one.
 */
#include "tests/peer/PeerPicture.hpp"

#include <stdexcept>

#include "tests/peer/TileReceiverModel.hpp"
#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick::peer {

PeerPicture::PeerPicture() = default;
// Defaulted here because the header only forward-declares the pool and the model, and unique_ptr
// needs the complete types to delete them. model_ is declared after workers_ and so is destroyed
// first, while the pool it points to still exists.
PeerPicture::~PeerPicture() = default;

void PeerPicture::apply(ByteView tilePacket) {
    std::lock_guard guard(lock_);
    try {
        if (!model_) {
            // readHeader gets a bare pointer without a length, so the size must be checked before
            // it.
            if (tilePacket.size() < TilePacket::headerSize)
                throw std::runtime_error("tile packet shorter than its header");
            const auto header = TilePacket::readHeader(tilePacket.data());
            // A refusal here leaves model_ empty, so the next packet gets its own chance to size
            // the picture. A side of exactly 16384 is still accepted.
            if (header.width == 0 || header.height == 0 || header.tileSize == 0 || header.width > 16384 ||
                header.height > 16384)
                throw std::runtime_error("tile packet with an impossible picture size");
            model_ = std::make_unique<testing::ReceiverModel>(int(header.width), int(header.height),
                                                              int(header.tileSize));
            if (const int workers = defaultWorkerCount(); workers > 0) {
                workers_ = std::make_unique<EncoderPool>(workers);
                model_->useWorkers(workers_.get());
            }
        }
        // A throw skips the count below and lands in the handler, so a packet is counted as
        // applied or refused, not both. The model stays in place after a refusal.
        model_->apply(tilePacket, false);
        ++applied_;
    } catch (const std::exception& e) {
        ++refused_;
        lastRefusal_ = e.what();
    }
}

size_t PeerPicture::appliedPackets() const {
    std::lock_guard guard(lock_);
    return applied_;
}

size_t PeerPicture::refusedPackets() const {
    std::lock_guard guard(lock_);
    return refused_;
}

std::optional<std::string> PeerPicture::lastRefusal() const {
    std::lock_guard guard(lock_);
    return lastRefusal_;
}

std::string PeerPicture::compare(const uint8_t* pixels, size_t bytesPerRow, double tolerance) const {
    std::lock_guard guard(lock_);
    if (!model_) return "no picture";
    return model_->compare(pixels, bytesPerRow, tolerance);
}

std::vector<uint32_t> PeerPicture::pixels() const {
    std::lock_guard guard(lock_);
    return model_ ? model_->picture() : std::vector<uint32_t>{};
}

// Size and pixels are read under one lock, so they belong to the same moment; separate calls could
// have a packet applied between them.
PeerPicture::Frame PeerPicture::frame() const {
    std::lock_guard guard(lock_);
    if (!model_) return {};
    return {model_->width(), model_->height(), model_->picture()};
}

// ---- one pixel for the glass-to-peer benchmark
std::optional<uint32_t> PeerPicture::pixel(int x, int y) const {
    std::lock_guard guard(lock_);
    // The negative tests must precede the casts below, where -1 would become a huge index. Rows
    // follow each other without gaps: at width 640, pixel (3, 2) is element 1283.
    if (!model_ || x < 0 || y < 0 || x >= model_->width() || y >= model_->height()) return std::nullopt;
    return model_->picture()[size_t(y) * size_t(model_->width()) + size_t(x)];
}

}  // namespace tarnwick::peer
