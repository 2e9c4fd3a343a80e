#pragma once
// The receiver's end of the cursor lane for end-to-end tests: a UDP socket on
// the peer's address that reads every datagram, opens sealed "TKE1" records
// with the lane key once the pairing gave one, and reads the cursor datagram
// by its format's own rules. A datagram that breaks a rule is kept apart with
// the reason; it never stops the receiver.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pairing/NoiseCipher.hpp"
#include "pairing/SecureLane.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick::peer {

struct LaneCursor {
    std::string magic;  // "TKC1", "TKC2" or "TKC3"
    size_t size = 0;    // of the datagram, once opened
    bool sealed = false;
    uint32_t sequence = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    uint8_t buttons = 0;
    uint16_t generation = 0;
    uint64_t timeMs = 0;
    std::optional<uint64_t> eventUs;  // "TKC2" and "TKC3"
};

// One datagram by the format's rules: the magic, the length of its form, the
// visible byte 0 or 1, and no buttons in "TKC1" and "TKC2". Nothing, with
// `why` set, when a rule is broken.
std::optional<LaneCursor> readLaneCursor(ByteView datagram, std::string& why);

class CursorLaneReceiver {
public:
    // `laneKey` answers the pairing's lane key; none: the lane is in the clear.
    CursorLaneReceiver(std::string address, uint16_t port, std::function<std::optional<Bytes>()> laneKey,
                       NoiseCipherSuite suite);
    ~CursorLaneReceiver();
    CursorLaneReceiver(const CursorLaneReceiver&) = delete;
    CursorLaneReceiver& operator=(const CursorLaneReceiver&) = delete;

    // Binds the address (in the calling thread's network namespace); false when it cannot.
    bool start();
    void stop();

    std::vector<LaneCursor> cursors() const;
    std::vector<std::string> rejected() const;

private:
    void receiveLoop();
    void take(ByteView datagram);

    std::string address_;
    uint16_t port_;
    std::function<std::optional<Bytes>()> laneKey_;
    NoiseCipherSuite suite_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    SecureLane::ReplayWindow window_;  // guarded by mutex_
    std::vector<LaneCursor> cursors_;  // guarded by mutex_
    std::vector<std::string> rejected_;
};

}  // namespace tarnwick::peer
