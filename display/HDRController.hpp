#pragma once
// What a receiver's panel can show in HDR, the tone mapping that follows from
// it, and what the virtual display advertises (its headroom and whether it runs
// in PQ or keeps its calibrated SDR P3 mode). One lock guards every field.

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>

#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/SessionMessages.hpp"

namespace tarnwick {

struct HDRCapability {
    double headroom = 1.0;
    bool supportsPQMode = false;
    bool operator==(const HDRCapability&) const = default;
};

struct HDRToneMappingMode {
    enum class Kind { adaptedHDR, sdrFallback, passthrough };
    Kind kind = Kind::sdrFallback;
    double headroom = 0;  // the payload of adaptedHDR only

    static HDRToneMappingMode adaptedHDR(double headroom) { return {Kind::adaptedHDR, headroom}; }
    static HDRToneMappingMode sdrFallback() { return {Kind::sdrFallback, 0}; }
    static HDRToneMappingMode passthrough() { return {Kind::passthrough, 0}; }

    bool operator==(const HDRToneMappingMode& other) const {
        if (kind != other.kind) return false;
        return kind != Kind::adaptedHDR || headroom == other.headroom;
    }
};

enum class HDRDisplayMode { pq, calibratedSDRP3 };
std::string_view toString(HDRDisplayMode mode);
std::optional<HDRDisplayMode> hdrDisplayModeFromString(std::string_view text);

class HDRController {
public:
    // A headroom is HDR only strictly above this.
    static constexpr double hdrThreshold = 1.0001;

    explicit HDRController(HDRCapability capability = {});

    void applyProfile(const MonitorDisplayProfile& profile);
    void applyReceiverReport(const MonitorDisplayTweaks& tweaks);

    struct CapabilityUpdate {
        bool capabilityChanged = false;
        bool toneMappingChanged = false;
        HDRToneMappingMode mode;
    };
    CapabilityUpdate updateCapability(bool supportsPQMode, double headroom);
    void setAdvertised(std::optional<double> headroom, std::optional<bool> hdrSupported);

    HDRCapability capability() const;
    HDRToneMappingMode toneMappingMode() const;
    std::optional<double> advertisedHeadroom() const;
    std::optional<bool> advertisedHDRSupported() const;
    bool isPQModeEngaged() const;
    HDRDisplayMode displayMode() const;
    bool isCalibratedSDRP3Preserved() const;

    // Called outside the lock, capability hook first.
    void setOnCapabilityChanged(std::function<void(bool supportsPQMode, double headroom)> hook);
    void setOnToneMappingModeChanged(std::function<void(HDRToneMappingMode)> hook);

private:
    void applyCapability(bool pq, double headroom);

    mutable std::mutex lock_;
    HDRCapability capability_;
    HDRToneMappingMode toneMappingMode_;
    std::optional<double> advertisedHeadroom_;
    std::optional<bool> advertisedHDRSupported_;
    bool isPQModeEngaged_ = false;
    HDRDisplayMode displayMode_ = HDRDisplayMode::calibratedSDRP3;
    bool isCalibratedSDRP3Preserved_ = true;
    std::function<void(bool, double)> onCapabilityChanged_;
    std::function<void(HDRToneMappingMode)> onToneMappingModeChanged_;
};

}  // namespace tarnwick
