#pragma once
// What a receiver peer keeps of the packets it received: a count of every kind
// over its whole life, and the most recent packets in a window bounded by
// number and by payload bytes, so that a peer left streaming for hours stays
// small. The newest packet is always kept, however large. Not thread-safe: the
// peer guards it with its own lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/MonitorPacket.hpp"

namespace tarnwick::peer {

class ReceivedPackets {
public:
    struct Limits {
        size_t packets = 4096;
        size_t bytes = size_t(64) << 20;
    };
    ReceivedPackets() = default;
    explicit ReceivedPackets(Limits limits) : limits_(limits) {}

    void add(MonitorPacket packet);

    // The window, oldest first.
    std::vector<MonitorPacket> recent() const { return {window_.begin(), window_.end()}; }
    // Packets received since the start, of every kind or of one kind.
    size_t total() const { return total_; }
    size_t total(MonitorPacketType type) const { return counts_[static_cast<uint8_t>(type)]; }
    // Packets that left the window: the window's first packet is the
    // forgotten()th received (from zero).
    size_t forgotten() const { return total_ - window_.size(); }
    size_t windowBytes() const { return bytes_; }

private:
    Limits limits_;
    std::deque<MonitorPacket> window_;
    size_t bytes_ = 0;
    size_t total_ = 0;
    size_t counts_[256] = {};
};

}  // namespace tarnwick::peer
