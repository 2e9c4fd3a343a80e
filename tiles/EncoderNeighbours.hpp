#pragma once
// The few pieces of the video pipeline that the tile encoder keeps inside
// itself: the wire-rate format policy of USB links, the ring of saved screens,
// the link's byte-rate tracker, and the motion switch file's reader (from
// protocol/MotionSwitchFile).

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/MotionSwitchFile.hpp"

namespace tarnwick {

// Whether the link carries more than USB SuperSpeed can take; the encoder uses
// the full tile format only while it is not saturated. The pipeline records the
// bytes it puts on the wire; the rate over the last half second raises the flag
// above 2.85e9 bit/s and clears it only below 2.4e9 bit/s. Used on one queue.
struct FormatPolicy {
    static constexpr uint64_t windowNs = 500'000'000;
    static constexpr double saturatedAbove = 2.85e9;
    static constexpr double clearBelow = 2.4e9;

    struct WireBytes {
        uint64_t timestampNs = 0;
        int64_t bytes = 0;
        bool operator==(const WireBytes&) const = default;
    };

    bool isEnabled = false;
    bool isUSBSuperspeed = false;
    int highVelocityThreshold = 2;
    bool isSaturated = false;
    // Per tile: true when the tile was seen moving fast.
    std::unordered_map<int, bool> velocities;
    // Bytes put on the wire, with the time they were sent.
    std::deque<WireBytes> wireByteSamples;
    std::optional<uint64_t> lastMeasurementNs;
    // A simulated bit rate for tests and benches; replaces the measured one.
    std::optional<double> simulatedBitsPerSecond;

    // Drops the samples, the latest time, the simulated rate and the velocities;
    // clears the flag.
    void reset();
    // One packet's bytes put on the wire at `timestampNs` (enabled SuperSpeed
    // only). A time earlier than the latest seen is judged at the latest time.
    void recordWireBytes(int64_t bytes, uint64_t timestampNs);
    // Moves the window to `nowNs` and re-rates it (enabled SuperSpeed only); an
    // earlier time than the latest seen empties the window and clears the flag.
    void advance(uint64_t nowNs);
    void update(uint64_t nowNs) { advance(nowNs); }
    // The rate the flag is judged on: the simulated rate, else the window's bytes per second x 8.
    double currentWireBitsPerSecond() const;

private:
    void prune(uint64_t t);
    void updateSaturation();
};

// Three saved-screen slots of the receiver.
struct ScreenRing {
    std::vector<uint64_t> signatures = std::vector<uint64_t>(3, 0);
    std::vector<uint64_t> used = std::vector<uint64_t>(3, 0);
    uint64_t clock = 0;
    bool operator==(const ScreenRing&) const = default;
};

namespace MotionPolicy {

enum class LinkType { usb, thunderbolt, ethernet, wifi };

// Sliding-window byte rate of the link. Its own name: the design kit's
// tracker is another type, and two definitions of one name break the build's
// one-definition rule (a call could run the other type's code).
struct TileBandwidthTracker {
    LinkType linkType = LinkType::thunderbolt;
    uint64_t windowDurationNs = 250'000'000;
    double thresholdBitrate = 2.8e9;
    double bandwidthCap = 3e9;
    std::deque<std::pair<uint64_t, uint64_t>> samples;

    void record(uint64_t bytes, uint64_t nowNs);
    double bitsPerSecond(uint64_t nowNs) const;
    void reset() { samples.clear(); }
};

}  // namespace MotionPolicy


}  // namespace tarnwick
