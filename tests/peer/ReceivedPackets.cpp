/*
 * Adding a packet updates the counters and evicts the oldest ones past either limit.
 */
#include "tests/peer/ReceivedPackets.hpp"

#include <utility>

namespace tarnwick::peer {

void ReceivedPackets::add(MonitorPacket packet) {
    ++total_;
    ++counts_[static_cast<uint8_t>(packet.type)];
    // The size is taken before the move below empties the payload.
    bytes_ += packet.payload.size();
    window_.push_back(std::move(packet));
    while (window_.size() > 1 && (window_.size() > limits_.packets || bytes_ > limits_.bytes)) {
        bytes_ -= window_.front().payload.size();
        window_.pop_front();
    }
}

}  // namespace tarnwick::peer
