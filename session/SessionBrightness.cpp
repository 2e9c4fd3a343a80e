#include "session/SessionBrightness.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

const Log& lightLog() {
    static const Log log("session");
    return log;
}

constexpr double fastFollowInterval = 1.0 / 30.0;
constexpr double slowFollowInterval = 0.5;

}  // namespace

BrightnessLock readBrightnessLock(const UserDefaults& defaults) {
    BrightnessLock lock;
    lock.on = defaults.storedBool(kBrightnessLockKey) != std::optional<bool>(false);
    if (auto level = defaults.storedDouble(kBrightnessLockLevelKey); level && *level >= 0 && *level <= 1)
        lock.level = *level;
    return lock;
}

void writeBrightnessLock(UserDefaults& defaults, const BrightnessLock& lock) {
    defaults.set(kBrightnessLockKey, lock.on);
    if (lock.level)
        defaults.set(kBrightnessLockLevelKey, *lock.level);
    else
        defaults.removeObject(kBrightnessLockLevelKey);
}

double followedBrightness(double thisMacLevel, double gain, double offset) {
    const double target = gain * thisMacLevel + offset;
    if (std::isnan(target)) return 0.02;
    return std::clamp(target, 0.02, 1.0);
}

SessionBrightness::SessionBrightness(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<UserDefaults> standard,
                                     std::function<double()> now, SessionBrightnessPorts ports)
    : defaults_(std::move(defaults)), standard_(std::move(standard)), now_(std::move(now)), ports_(std::move(ports)) {
    mode_ = defaults_->storedBool(kBrightnessFollowKey) == std::optional<bool>(true) ? LightMode::match : LightMode::manual;
}

void SessionBrightness::store(double level) {
    const double old = brightness_;
    brightness_ = level;
    brightnessDidChange(old);
}

void SessionBrightness::setBrightness(double level) { store(level); }

void SessionBrightness::setBrightnessFromKey(double level) {
    fromKey_ = true;
    source_ = "brightness key";
    store(level);
}

void SessionBrightness::brightnessDidChange(double oldValue) {
    if (std::fabs(brightness_ - oldValue) > 0.1)
        lightLog().info("[light] brightness {:.3f} -> {:.3f} ({}, mode {})", oldValue, brightness_, source_,
                        toString(mode_));
    source_ = "unknown";
    if (std::isfinite(brightness_)) defaults_->set(kBrightnessKey, std::clamp(brightness_, 0.0, 1.0));
    if (!ports_.adoptingReportedTweaks()) sendBrightness();
}

void SessionBrightness::sendBrightness() {
    const bool fromKey = std::exchange(fromKey_, false);
    const MonitorBrightness message = makeBrightness(brightness_, fromKey, fromKey && ports_.darkAppearance());
    try {
        ports_.send(makeMonitorPacket(MonitorPacketType::brightness, message.toJson()));
    } catch (const std::exception&) {
        // A level that cannot be written (not a number) is not sent.
    }
}

void SessionBrightness::sendReceiverAutoBrightness(bool on) {
    auto request = makeAutoBrightnessRequest(on, ports_.lightControlVersion(), receiverSupportsAutoBrightness_);
    if (!request) return;
    ports_.send(makeMonitorPacket(MonitorPacketType::displayTweaks, request->toJson()));
}

void SessionBrightness::setReceiverAutoBrightness(bool supported, bool on) {
    receiverSupportsAutoBrightness_ = supported;
    receiverAutoBrightness_ = on;
}

void SessionBrightness::setBrightnessMode(LightMode mode) {
    if (mode == LightMode::automatic && !receiverSupportsAutoBrightness_) return;
    lastChoiceUptime_ = now_();
    autoChosenByUser_ = mode == LightMode::automatic;
    mode_ = mode;
    if (mode == LightMode::manual) rememberLockedLevel(brightness_);
    defaults_->set(kBrightnessFollowKey, mode == LightMode::match);
    if (receiverSupportsAutoBrightness_) sendReceiverAutoBrightness(mode == LightMode::automatic);
    if (mode == LightMode::match) {
        lastFollowed_.reset();
        followThisMacBrightness();
    }
}

void SessionBrightness::setBrightnessFromSlider(double level) {
    const LightModeTransition transition =
        transitionForManualBrightness(mode_, receiverSupportsAutoBrightness_, receiverAutoBrightness_, true);
    if (transition.newMode)
        setBrightnessMode(*transition.newMode);
    else if (transition.switchReceiverAutoBrightnessOff)
        sendReceiverAutoBrightness(false);
    lastChoiceUptime_ = now_();
    source_ = "slider";
    store(level);
    rememberLockedLevel(level);
}

void SessionBrightness::rememberLockedLevel(double level) {
    const BrightnessLock lock = readBrightnessLock(*defaults_);
    BrightnessLock next = lock;
    if (lock.on && mode_ == LightMode::manual && std::isfinite(level)) next.level = std::clamp(level, 0.0, 1.0);
    if (next != lock) writeBrightnessLock(*defaults_, next);
}

void SessionBrightness::followThisMacBrightness() {
    if (mode_ != LightMode::match) return;
    std::optional<double> level = ports_.savedBuiltInBrightness();
    if (!level) level = ports_.builtInBrightness();
    if (!level || !(*level >= 0)) return;
    const double gain = standard_->storedDouble(kBrightnessFollowGainKey).value_or(1.0);
    const double offset = standard_->storedDouble(kBrightnessFollowOffsetKey).value_or(0.0);
    const double target = followedBrightness(*level, std::isfinite(gain) ? gain : 1.0, std::isfinite(offset) ? offset : 0.0);
    const double now = now_();
    if (!lastFollowed_ || std::fabs(target - *lastFollowed_) > 0.002) {
        lastFollowed_ = target;
        source_ = fmt::format("follow (this Mac {:.3f})", *level);
        store(target);
        followChangingUntil_ = now + 1.5;
    }
    const double wanted = now < followChangingUntil_ ? fastFollowInterval : slowFollowInterval;
    if (auto current = ports_.followTimerInterval(); current && std::fabs(*current - wanted) > 0.001)
        ports_.startFollowTimer(wanted);
}

void SessionBrightness::applyLightOnProfile() {
    if (mode_ == LightMode::match && receiverSupportsAutoBrightness_ && !autoChosenByUser_) {
        sendReceiverAutoBrightness(false);
        lastFollowed_.reset();
        followThisMacBrightness();
    }
    const BrightnessLock lock = readBrightnessLock(*defaults_);
    const bool applies = receiverSupportsAutoBrightness_ && lock.on && lock.level && mode_ != LightMode::match &&
                         !autoChosenByUser_;
    if (!applies) return;
    sendReceiverAutoBrightness(false);
    if (*lock.level != brightness_) {
        source_ = "lock";
        store(*lock.level);
    } else {
        sendBrightness();
    }
    lastLevelSetUptime_ = now_();
}

}  // namespace tarnwick
