#pragma once
// How much motion a view may play, and the values every window root passes
// down its widget tree (the motion context). Also the sliding-window byte
// counter the tile encoder meters its link with. No toolkit types here.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/KitColor.hpp"

namespace tarnwick {

enum class TWKitMotionMode { full, reduced, still };

// still on a streamed window, else reduced under reduce motion, else full.
TWKitMotionMode motionMode(bool streamedWindow, bool reduceMotion);

enum class TarnPalette { paper, native };
std::string toString(TarnPalette palette);
std::optional<TarnPalette> tarnPaletteFromString(std::string_view text);

// Glass effects need a system that has them: always false on Linux.
bool liquidGlassEnabled();

// What a window root passes down to every view under it. The defaults are the
// values a view sees outside any window root.
struct MotionContext {
    std::optional<uint32_t> windowScreenID;
    bool glassWindow = liquidGlassEnabled();
    TarnPalette palette = TarnPalette::paper;
    bool loopsAllowed = false;
    bool streamedWindow = false;
    bool reduceMotion = false;
    bool arriveEnabled = true;
    KitAppearance appearance = KitAppearance::light;

    TWKitMotionMode mode() const { return motionMode(streamedWindow, reduceMotion); }
    bool operator==(const MotionContext&) const = default;
};

// The window root's decisions.
namespace MotionDecisions {
// False without the preference; true when the screen is unknown or nothing is
// streamed; otherwise true unless the screen is streamed.
bool glassWindow(bool liquidGlass, std::optional<uint32_t> screenID, const std::set<uint32_t>& streamedScreens);
// True exactly when the window's screen is on a streamed display.
bool streamedWindow(std::optional<uint32_t> screenID, const std::set<uint32_t>& streamedScreens);
// Loops run only once the screen is known and while reduce motion is off.
bool loopsAllowed(bool reduceMotion, std::optional<uint32_t> screenID);
// The non-zero display numbers of the sessions' virtual displays.
std::set<uint32_t> streamedScreens(const std::vector<uint32_t>& sessionDisplayIDs);
}  // namespace MotionDecisions

enum class LinkType { usb, thunderbolt, ethernet, wifi };
std::string toString(LinkType type);
std::optional<LinkType> linkTypeFromString(std::string_view text);

namespace MotionPolicy {

// Bytes sent in the last `windowDurationNs`, as a rate. Thread-safe: one lock
// per tracker, held for each whole call.
class USBBandwidthTracker {
public:
    struct Sample {
        uint64_t timestampNs = 0;
        int64_t bytes = 0;
    };

    USBBandwidthTracker(LinkType linkType, uint64_t windowDurationNs, double thresholdBitrate, double bandwidthCap);

    LinkType linkType() const { return linkType_; }
    uint64_t windowDurationNs() const { return windowDurationNs_; }
    double thresholdBitrate() const { return thresholdBitrate_; }
    double bandwidthCap() const { return bandwidthCap_; }

    // Time stamps come from a monotonic clock, so samples stay in order.
    void record(int64_t bytes, uint64_t nowNs);
    double bitsPerSecond(uint64_t nowNs);
    void reset();

private:
    void prune(uint64_t nowNs);  // mutex_ held

    const LinkType linkType_;
    const uint64_t windowDurationNs_;
    const double thresholdBitrate_;
    const double bandwidthCap_;
    std::mutex mutex_;
    std::vector<Sample> samples_;  // guarded by mutex_
};

}  // namespace MotionPolicy
}  // namespace tarnwick
