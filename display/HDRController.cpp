/*
 * Turns what a receiver says about its display into a capability, a tone-mapping mode and a
 * display mode, and notifies two hooks of changes. Profiles and later reports take the same path:
 * missing fields get defaults, applyCapability stores the clamped headroom and calls the hooks,
 * then setAdvertised keeps the headroom as sent and derives the display mode from it. One lock
 * guards the state, and the hooks run outside it.
 */
#include "display/HDRController.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {
namespace {

// The comparison is strict: a headroom exactly at hdrThreshold still gets the SDR fallback.
HDRToneMappingMode modeFor(double headroom) {
    return headroom > HDRController::hdrThreshold ? HDRToneMappingMode::adaptedHDR(headroom)
                                                  : HDRToneMappingMode::sdrFallback();
}

}  // namespace

std::string_view toString(HDRDisplayMode mode) {
    return mode == HDRDisplayMode::pq ? "pq" : "calibratedSDRP3";
}

std::optional<HDRDisplayMode> hdrDisplayModeFromString(std::string_view text) {
    if (text == "pq") return HDRDisplayMode::pq;
    if (text == "calibratedSDRP3") return HDRDisplayMode::calibratedSDRP3;
    return std::nullopt;
}

HDRController::HDRController(HDRCapability capability)
    : capability_(capability), toneMappingMode_(modeFor(capability.headroom)) {}

void HDRController::applyCapability(bool pq, double headroom) {
    // Headroom below 1.0 is raised to 1.0. The argument order matters: with NaN second, std::max
    // returns 1.0.
    double h = std::max(1.0, headroom);
    auto update = updateCapability(pq, h);
    std::function<void(bool, double)> capabilityHook;
    std::function<void(HDRToneMappingMode)> modeHook;
    {
        // The hooks are copied under the lock and called after its release, so a hook can use the
        // getters or setters without blocking on a lock its own thread holds.
        std::lock_guard guard(lock_);
        capabilityHook = onCapabilityChanged_;
        modeHook = onToneMappingModeChanged_;
    }
    // Both hooks run before the callers reach setAdvertised, so a hook that reads displayMode() or
    // advertisedHeadroom() still sees the previous values.
    if (update.capabilityChanged && capabilityHook) capabilityHook(pq, h);
    if (update.toneMappingChanged && modeHook) modeHook(update.mode);
}

void HDRController::applyProfile(const MonitorDisplayProfile& profile) {
    // hdrHeadroom wins over edrHeadroom, and 1.0 means neither was given. An explicit
    // supportsPQMode overrides the threshold test.
    double h = profile.hdrHeadroom ? *profile.hdrHeadroom : profile.edrHeadroom ? *profile.edrHeadroom : 1.0;
    bool pq = profile.supportsPQMode ? *profile.supportsPQMode : h > hdrThreshold;
    applyCapability(pq, h);
    setAdvertised(profile.hdrHeadroom ? profile.hdrHeadroom : profile.edrHeadroom, profile.supportsHDR);
}

void HDRController::applyReceiverReport(const MonitorDisplayTweaks& tweaks) {
    // A report with neither field leaves the state untouched, so it cannot reset an earlier
    // capability to the defaults.
    if (!tweaks.hdrHeadroom && !tweaks.supportsPQMode) return;
    double h = tweaks.hdrHeadroom.value_or(1.0);
    bool pq = tweaks.supportsPQMode ? *tweaks.supportsPQMode : h > hdrThreshold;
    applyCapability(pq, h);
    setAdvertised(tweaks.hdrHeadroom, tweaks.supportsPQMode);
}

HDRController::CapabilityUpdate HDRController::updateCapability(bool supportsPQMode, double headroom) {
    std::lock_guard guard(lock_);
    CapabilityUpdate result;
    // NaN never equals itself, so a NaN on either side counts as a change.
    result.capabilityChanged = !(headroom == capability_.headroom) || supportsPQMode != capability_.supportsPQMode;
    capability_ = {headroom, supportsPQMode};
    result.mode = modeFor(headroom);
    // Compared before the new mode is stored; the other order would never report a change.
    result.toneMappingChanged = !(result.mode == toneMappingMode_);
    toneMappingMode_ = result.mode;
    return result;
}

void HDRController::setAdvertised(std::optional<double> headroom, std::optional<bool> hdrSupported) {
    std::lock_guard guard(lock_);
    advertisedHeadroom_ = headroom;
    advertisedHDRSupported_ = hdrSupported;
    // Tests the unclamped value against 1.0, not hdrThreshold: 1.2 selects pq, while a missing,
    // infinite or NaN headroom, or exactly 1.0, selects calibratedSDRP3.
    bool engaged = headroom && std::isfinite(*headroom) && *headroom > 1.0;
    isPQModeEngaged_ = engaged;
    displayMode_ = engaged ? HDRDisplayMode::pq : HDRDisplayMode::calibratedSDRP3;
    isCalibratedSDRP3Preserved_ = !engaged;
}

// Each getter locks on its own, so two calls in a row may see values from either side of an
// update.
HDRCapability HDRController::capability() const { std::lock_guard g(lock_); return capability_; }
HDRToneMappingMode HDRController::toneMappingMode() const { std::lock_guard g(lock_); return toneMappingMode_; }
std::optional<double> HDRController::advertisedHeadroom() const { std::lock_guard g(lock_); return advertisedHeadroom_; }
std::optional<bool> HDRController::advertisedHDRSupported() const { std::lock_guard g(lock_); return advertisedHDRSupported_; }
bool HDRController::isPQModeEngaged() const { std::lock_guard g(lock_); return isPQModeEngaged_; }
HDRDisplayMode HDRController::displayMode() const { std::lock_guard g(lock_); return displayMode_; }
bool HDRController::isCalibratedSDRP3Preserved() const { std::lock_guard g(lock_); return isCalibratedSDRP3Preserved_; }

void HDRController::setOnCapabilityChanged(std::function<void(bool, double)> hook) {
    // A hook that applyCapability has already copied may still run once after it is replaced here.
    std::lock_guard g(lock_);
    onCapabilityChanged_ = std::move(hook);
}
void HDRController::setOnToneMappingModeChanged(std::function<void(HDRToneMappingMode)> hook) {
    std::lock_guard g(lock_);
    onToneMappingModeChanged_ = std::move(hook);
}

}  // namespace tarnwick
