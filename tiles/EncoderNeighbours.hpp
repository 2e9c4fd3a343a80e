#pragma once
// The few pieces of the video pipeline that the tile encoder keeps inside
// itself: the wire-rate format policy of USB links, the ring of saved screens,
// the link's byte-rate tracker and the cached motion switch file.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwick {

// Whether the link carries more than USB SuperSpeed can take; the encoder uses
// the full tile format only while it is not saturated.
struct FormatPolicy {
    bool isEnabled = false;
    bool isUSBSuperspeed = false;
    int highVelocityThreshold = 2;
    bool isSaturated = false;
    // Per tile: true when the tile was seen moving fast.
    std::unordered_map<int, bool> velocities;
    // Wire bytes sent: (time ns, bytes).
    std::deque<std::pair<uint64_t, uint64_t>> samples;
    // A simulated bit rate for tests and benches; replaces the measured one.
    std::optional<double> simulatedBitsPerSecond;

    void reset();
    void record(uint64_t nowNs, uint64_t bytes);
    // Drops samples older than 0.5 s and rates the window (enabled SuperSpeed only).
    void update(uint64_t nowNs);
    void advance(uint64_t nowNs) { update(nowNs); }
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

// Sliding-window byte rate of the link.
struct USBBandwidthTracker {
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

// "Library/Logs/Tarnwick.motionvideo" in the home folder, re-read at most once a
// second of uptime (or when the uptime went back); empty when absent.
std::optional<std::string> motionFlagFileContents(double now);

}  // namespace tarnwick
