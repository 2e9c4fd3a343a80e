/*
 * Decides how much may move in a window, converts palette and link names to and from text, and
 * meters bytes over a sliding window. The decision functions hold no state: streamedScreens()
 * builds a set in which glassWindow() and streamedWindow() look a screen up. The tracker does hold
 * state, and both record() and bitsPerSecond() prune it under the lock, so stale samples go
 * whichever is called.
 */
#include "kit/MotionPolicy.hpp"

#include <algorithm>

namespace tarnwick {

TWKitMotionMode motionMode(bool streamedWindow, bool reduceMotion) {
    if (streamedWindow) return TWKitMotionMode::still;
    return reduceMotion ? TWKitMotionMode::reduced : TWKitMotionMode::full;
}

std::string toString(TarnPalette palette) { return palette == TarnPalette::native ? "native" : "paper"; }

std::optional<TarnPalette> tarnPaletteFromString(std::string_view text) {
    if (text == "paper") return TarnPalette::paper;
    if (text == "native") return TarnPalette::native;
    return std::nullopt;
}

bool liquidGlassEnabled() { return false; }

namespace MotionDecisions {

bool glassWindow(bool liquidGlass, std::optional<uint32_t> screenID, const std::set<uint32_t>& streamed) {
    if (!liquidGlass) return false;
    if (!screenID || streamed.empty()) return true;
    return !streamed.contains(*screenID);
}

bool streamedWindow(std::optional<uint32_t> screenID, const std::set<uint32_t>& streamed) {
    return screenID && streamed.contains(*screenID);
}

bool loopsAllowed(bool reduceMotion, std::optional<uint32_t> screenID) { return !reduceMotion && screenID.has_value(); }

std::set<uint32_t> streamedScreens(const std::vector<uint32_t>& sessionDisplayIDs) {
    std::set<uint32_t> out;
    for (uint32_t id : sessionDisplayIDs) {
        // An id of 0 never enters the set, so it marks no screen as streamed; repeated ids
        // collapse into one entry.
        if (id != 0) out.insert(id);
    }
    return out;
}

}  // namespace MotionDecisions

std::string toString(LinkType type) {
    switch (type) {
        case LinkType::usb: return "usb";
        case LinkType::thunderbolt: return "thunderbolt";
        case LinkType::ethernet: return "ethernet";
        case LinkType::wifi: return "wifi";
    }
    return "";
}

std::optional<LinkType> linkTypeFromString(std::string_view text) {
    // Matching goes through toString(), so the spellings live in one place, but a new link type
    // must also join this list to be parsed.
    for (LinkType t : {LinkType::usb, LinkType::thunderbolt, LinkType::ethernet, LinkType::wifi}) {
        if (toString(t) == text) return t;
    }
    return std::nullopt;
}

namespace MotionPolicy {

USBBandwidthTracker::USBBandwidthTracker(LinkType linkType, uint64_t windowDurationNs, double thresholdBitrate,
                                         double bandwidthCap)
    : linkType_(linkType),
      windowDurationNs_(windowDurationNs),
      thresholdBitrate_(thresholdBitrate),
      bandwidthCap_(bandwidthCap) {}

void USBBandwidthTracker::record(int64_t bytes, uint64_t nowNs) {
    std::lock_guard lock(mutex_);
    samples_.push_back({nowNs, bytes});
    prune(nowNs);
}

double USBBandwidthTracker::bitsPerSecond(uint64_t nowNs) {
    std::lock_guard lock(mutex_);
    prune(nowNs);
    if (samples_.empty()) return 0;
    int64_t sum = 0;
    for (const Sample& s : samples_) sum += s.bytes;
    // Divides by the full window, not by the time covered so far: 1,000,000 bytes in a 2 s window
    // read as 4,000,000 bit/s even if they all came just now.
    return static_cast<double>(sum * 8) / (static_cast<double>(windowDurationNs_) / 1e9);
}

void USBBandwidthTracker::reset() {
    std::lock_guard lock(mutex_);
    samples_.clear();
}

void USBBandwidthTracker::prune(uint64_t nowNs) {
    // Held at 0 because the unsigned subtraction would wrap while the clock is below the window
    // length.
    uint64_t cutoff = nowNs >= windowDurationNs_ ? nowNs - windowDurationNs_ : 0;
    // Stops at the first sample young enough, so it relies on time order; a sample exactly at the
    // cutoff stays, and if none qualifies the whole list goes.
    auto first = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.timestampNs >= cutoff; });
    samples_.erase(samples_.begin(), first);
}

}  // namespace MotionPolicy
}  // namespace tarnwick
