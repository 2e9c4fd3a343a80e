/*
 * Brings brightness changes from the slider, the keys, this Mac's own display and the saved lock
 * together in one tone record, then out to the defaults and the iMac. A level goes through
 * store(), and brightnessDidChange then logs, saves and sends it. The tone record also carries
 * notes between calls, such as the source and the key flag, so these must be written before the
 * store that uses them. Mode changes come before the level they belong to, because the lock
 * remembers a level in manual mode only.
 */
#include "session/SessionBrightness.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSessionState.hpp"

namespace tarnwick {

namespace {

const Log& lightLog() {
    static const Log log("session");
    return log;
}

constexpr double fastFollowInterval = 1.0 / 30.0;
constexpr double slowFollowInterval = 0.5;

// A stored level: a finite number clamped to 0...1, else nothing.
std::optional<double> readLevel(const UserDefaults& defaults, const char* key) {
    const auto saved = defaults.storedDouble(key);
    if (!saved || !std::isfinite(*saved)) return std::nullopt;
    return std::clamp(*saved, 0.0, 1.0);
}

}  // namespace

BrightnessLock readBrightnessLock(const UserDefaults& defaults) {
    BrightnessLock lock;
    // A missing key compares unequal to false, so a Mac that never stored the setting has the lock
    // on.
    lock.on = defaults.storedBool(kBrightnessLockKey) != std::optional<bool>(false);
    lock.level = readBrightnessLockLevel(defaults);
    return lock;
}

std::optional<double> readSavedBrightness(const UserDefaults& defaults) { return readLevel(defaults, kBrightnessKey); }

std::optional<double> readBrightnessLockLevel(const UserDefaults& defaults) {
    return readLevel(defaults, kBrightnessLockLevelKey);
}

void writeBrightnessLock(UserDefaults& defaults, const BrightnessLock& lock) {
    defaults.set(kBrightnessLockKey, lock.on);
    // Without a level the key is removed, so the next read gives nothing instead of an older
    // locked level.
    if (lock.level)
        defaults.set(kBrightnessLockLevelKey, *lock.level);
    else
        defaults.removeObject(kBrightnessLockLevelKey);
}

// With gain 0.8 and offset 0.1, a Mac level of 0.5 gives 0.8 × 0.5 + 0.1 = 0.5. With gain 1 and
// offset 0, a level of 0 gives 0.02, the floor. NaN is caught first because std::clamp would hand
// it back unchanged.
double followedBrightness(double thisMacLevel, double gain, double offset) {
    const double target = gain * thisMacLevel + offset;
    if (std::isnan(target)) return 0.02;
    return std::clamp(target, 0.02, 1.0);
}

SessionBrightness::SessionBrightness(SessionToneState& tone, std::shared_ptr<UserDefaults> defaults,
                                     std::shared_ptr<UserDefaults> standard, std::function<double()> now,
                                     SessionBrightnessPorts ports)
    : tone_(tone), defaults_(std::move(defaults)), standard_(std::move(standard)), now_(std::move(now)), ports_(std::move(ports)) {}

double SessionBrightness::brightness() const { return tone_.brightness.get(); }
LightMode SessionBrightness::mode() const { return tone_.brightnessMode.get(); }
const std::string& SessionBrightness::source() const { return tone_.brightnessSource; }
bool SessionBrightness::receiverAutoBrightness() const { return tone_.receiverAutoBrightness.get(); }
std::optional<double> SessionBrightness::lastFollowedBrightness() const { return tone_.lastFollowedBrightness; }

// The old level is read before the set so that brightnessDidChange can compare the two. Once
// didSetRunsFromProperty was called, the property's own did-set makes that call, and making it
// here too would save and send twice.
void SessionBrightness::store(double level) {
    const double old = tone_.brightness.get();
    tone_.brightness.set(level);
    if (!didSetFromProperty_) brightnessDidChange(old);
}

void SessionBrightness::setBrightness(double level) { store(level); }

// Flag and source are set before the store, since the store can send at once and sendBrightness
// reads the flag.
void SessionBrightness::setBrightnessFromKey(double level) {
    tone_.brightnessFromKey = true;
    tone_.brightnessSource = "brightness key";
    store(level);
}

void SessionBrightness::brightnessDidChange(double oldValue) {
    const double level = tone_.brightness.get();
    // A move from 0.50 to 0.65 is logged, one from 0.50 to 0.55 is not, which keeps the small
    // steps of a drag or a follow out of the log.
    if (std::fabs(level - oldValue) > 0.1)
        lightLog().info("[light] brightness {:.3f} -> {:.3f} ({}, mode {})", oldValue, level, tone_.brightnessSource,
                        toString(mode()));
    // The source describes one change. Resetting it keeps a later setBrightness, which names no
    // source, from being logged under the previous one.
    tone_.brightnessSource = "unknown";
    if (std::isfinite(level)) defaults_->set(kBrightnessKey, std::clamp(level, 0.0, 1.0));
    // While the iMac's own report is being adopted the level is saved but not sent, otherwise it
    // would be echoed back to the iMac.
    if (!tone_.adoptingReportedTweaks) sendBrightness();
}

void SessionBrightness::sendBrightness() {
    // Taking the flag and clearing it in one step lets a key press mark a single message. The
    // appearance is asked for key messages alone.
    const bool fromKey = std::exchange(tone_.brightnessFromKey, false);
    const MonitorBrightness message = makeBrightness(tone_.brightness.get(), fromKey, fromKey && ports_.darkAppearance());
    try {
        ports_.send(makeMonitorPacket(MonitorPacketType::brightness, message.toJson()));
    } catch (const std::exception&) {
        // A level that cannot be written (not a number) is not sent.
    }
}

void SessionBrightness::sendReceiverAutoBrightness(bool on) {
    auto request = makeAutoBrightnessRequest(on, ports_.lightControlVersion(), receiverSupportsAutoBrightness());
    // No request comes back when there is nothing to ask of this receiver, and then no packet goes
    // out.
    if (!request) return;
    ports_.send(makeMonitorPacket(MonitorPacketType::displayTweaks, request->toJson()));
}

// Settles the mode first, then steps from the current level: 0.95 + 0.1 is held at 1.0, and 0.05 -
// 0.1 at 0.02.
void SessionBrightness::applyBrightnessKeyStep(double step) {
    const LightModeTransition transition =
        transitionForManualBrightness(mode(), receiverSupportsAutoBrightness(), tone_.receiverAutoBrightness.get(), false);
    if (transition.newMode)
        setBrightnessMode(*transition.newMode);
    else if (transition.switchReceiverAutoBrightnessOff)
        sendReceiverAutoBrightness(false);
    // Needed even though setBrightnessMode notes the time too: a step without a change of mode
    // does not pass through it.
    tone_.lastBrightnessChoiceUptime = now_();
    const double level = std::clamp(tone_.brightness.get() + step, 0.02, 1.0);
    // std::clamp passes NaN through, so a level that is not a number stops here, before it is
    // stored or locked.
    if (!std::isfinite(level)) return;
    setBrightnessFromKey(level);
    rememberLockedLevel(level);
}

void SessionBrightness::setBrightnessMode(LightMode mode) {
    const bool supported = receiverSupportsAutoBrightness();
    // Automatic mode needs the receiver's support. Without it the call leaves mode, defaults and
    // choice time untouched.
    if (mode == LightMode::automatic && !supported) return;
    tone_.lastBrightnessChoiceUptime = now_();
    // Records that the person asked for automatic. applyLightOnProfile and profileFollowsAfresh
    // read this and then leave the receiver's automatic brightness on.
    tone_.autoBrightnessChosenByUser = mode == LightMode::automatic;
    tone_.brightnessMode.set(mode);
    // Must follow the mode's set, because rememberLockedLevel checks the stored mode and would
    // ignore the level under the old one.
    if (mode == LightMode::manual) rememberLockedLevel(tone_.brightness.get());
    // The key tells match apart from the other two modes: manual and automatic are both saved as
    // false.
    defaults_->set(kBrightnessFollowKey, mode == LightMode::match);
    if (supported) sendReceiverAutoBrightness(mode == LightMode::automatic);
    // Does nothing outside match mode. In match mode the level goes out after the request that
    // turns the receiver's automatic brightness off.
    followAfresh();
}

void SessionBrightness::setBrightnessFromSlider(double level) {
    const LightModeTransition transition = transitionForManualBrightness(
        mode(), receiverSupportsAutoBrightness(), tone_.receiverAutoBrightness.get(), true);
    if (transition.newMode)
        setBrightnessMode(*transition.newMode);
    else if (transition.switchReceiverAutoBrightnessOff)
        sendReceiverAutoBrightness(false);
    tone_.lastBrightnessChoiceUptime = now_();
    tone_.brightnessSource = "slider";
    store(level);
    // Comes after any switch to manual above, so the slider's level can become the locked one.
    rememberLockedLevel(level);
}

// Updates the locked level while the lock is on and the mode is manual; levels from match or
// automatic mode leave it alone. The defaults are written only when the lock really changes, so
// repeating a level costs no write.
void SessionBrightness::rememberLockedLevel(double level) {
    const BrightnessLock lock = readBrightnessLock(*defaults_);
    BrightnessLock next = lock;
    if (lock.on && mode() == LightMode::manual && std::isfinite(level)) next.level = std::clamp(level, 0.0, 1.0);
    if (next != lock) writeBrightnessLock(*defaults_, next);
}

void SessionBrightness::followThisMacBrightness() {
    if (mode() != LightMode::match) return;
    // The saved level comes first: while iMac-only mode holds the built-in display off, the
    // backlight does not show the level the person had.
    std::optional<double> level = ports_.savedBuiltInBrightness();
    if (!level) level = ports_.builtInBrightness();
    // Written as a negated comparison so that NaN is rejected along with negative levels.
    if (!level || !(*level >= 0)) return;
    const double gain = standard_->storedDouble(kBrightnessFollowGainKey).value_or(1.0);
    const double offset = standard_->storedDouble(kBrightnessFollowOffsetKey).value_or(0.0);
    // A stored gain or offset that is not finite falls back to 1 or 0, so a bad value does not
    // push the target to an end of the range.
    const double target = followedBrightness(*level, std::isfinite(gain) ? gain : 1.0, std::isfinite(offset) ? offset : 0.0);
    const double now = now_();
    const auto& last = tone_.lastFollowedBrightness;
    // Compares with the level last followed, not the last one read, so slow drift adds up: after
    // 0.500, a target of 0.501 is skipped but 0.503 is sent.
    if (!last || std::fabs(target - *last) > 0.002) {
        tone_.lastFollowedBrightness = target;
        tone_.brightnessSource = fmt::format("follow (this Mac {:.3f})", *level);
        store(target);
        tone_.brightnessFollowChangingUntil = now + 1.5;
    }
    // For 1.5 s after a change the step runs about 30 times a second to track a moving backlight,
    // then drops to twice a second. The timer is restarted only if one exists and its interval
    // differs, so this never starts following by itself.
    const double wanted = now < tone_.brightnessFollowChangingUntil ? fastFollowInterval : slowFollowInterval;
    if (auto current = ports_.followTimerInterval(); current && std::fabs(*current - wanted) > 0.001)
        ports_.startFollowTimer(wanted);
}

// With the last level forgotten, the next readable level is sent even if it has not moved.
void SessionBrightness::followAfresh() {
    if (mode() != LightMode::match) return;
    tone_.lastFollowedBrightness.reset();
    followThisMacBrightness();
}

bool SessionBrightness::profileFollowsAfresh() const {
    return mode() == LightMode::match && receiverSupportsAutoBrightness() && !tone_.autoBrightnessChosenByUser;
}

void SessionBrightness::refreshBrightnessMode(bool receiverKnown) {
    if (receiverKnown) applyLightOnProfile();
    // applyLightOnProfile has already followed when profileFollowsAfresh holds; skipping it here
    // keeps the level from going out twice.
    if (!receiverKnown || !profileFollowsAfresh()) followAfresh();
}

void SessionBrightness::applyLightOnProfile() {
    const bool supported = receiverSupportsAutoBrightness();
    if (profileFollowsAfresh()) {
        sendReceiverAutoBrightness(false);
        followAfresh();
    }
    const BrightnessLock lock = readBrightnessLock(*defaults_);
    // The lock gives way to match mode and to automatic brightness the person chose. This also
    // means it cannot apply after the follow branch above, which needs match mode.
    const bool applies =
        supported && lock.on && lock.level && mode() != LightMode::match && !tone_.autoBrightnessChosenByUser;
    if (!applies) return;
    sendReceiverAutoBrightness(false);
    if (*lock.level != tone_.brightness.get()) {
        tone_.brightnessSource = "lock";
        store(*lock.level);
    } else {
        // The stored level already equals the locked one, but the receiver may show another, so
        // the message is sent without a store.
        sendBrightness();
    }
    tone_.lastLevelSetUptime = now_();
}

}  // namespace tarnwick
