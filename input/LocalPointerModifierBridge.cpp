/*
 * Adds the modifiers held on the receiver to this computer's own pointer events, through an event
 * tap that exists only while such modifiers are down. update() stores the flags and creates or
 * drops the tap; the tap calls handleTapEvent, which reads the same stored flags for each event.
 * No lock is taken around that shared state, so update(), stop() and the tap's callback must not
 * run at the same time.
 */
#include "input/LocalPointerModifierBridge.hpp"

#include <algorithm>
#include <array>

#include "input/InputDebugLog.hpp"

namespace tarnwick {

namespace {
// The event types apply() may change; an event of another type passes through as it came.
constexpr std::array<uint32_t, 9> kWatchedTypes{1, 2, 6, 3, 4, 7, 25, 26, 27};
}

bool LocalPointerModifiers::apply(SyntheticEvent& event) const {
    if (event.type > 63 || std::find(kWatchedTypes.begin(), kWatchedTypes.end(), event.type) == kWatchedTypes.end())
        return false;
    // Events carrying the injection tag are left as posted, so remote modifiers are added to local
    // events only.
    if (event.userData == injectedEventTag) return false;
    // Flags are only added, never cleared. If the event already has them all, the result is false
    // and the event counts as unchanged.
    const uint64_t flags = event.flags | remoteFlags;
    if (flags == event.flags) return false;
    event.flags = flags;
    return true;
}

LocalPointerModifierBridge::LocalPointerModifierBridge(TapFactory makeTap, std::shared_ptr<InputDebugLog> log,
                                                       std::function<void(const char*)> systemLog)
    : makeTap_(std::move(makeTap)), log_(std::move(log)), systemLog_(std::move(systemLog)) {}

// The tap's callback holds `this`, so the tap is released before the members go.
LocalPointerModifierBridge::~LocalPointerModifierBridge() { stop(); }

void LocalPointerModifierBridge::update(uint64_t flags) {
    modifiers_.remoteFlags = flags & ModifierFlag::pointerMask;
    // Flags outside pointerMask do not count: if nothing else is down, the tap is dropped.
    if (modifiers_.remoteFlags == 0) return stop();
    // A running tap needs no rebuild, because its callback reads the new flags at the next event.
    if (tap_) return;
    tap_ = makeTap_ ? makeTap_([this](uint32_t type, SyntheticEvent event) { return handleTapEvent(type, event); })
                    : nullptr;
    // The flags stay stored after a failure, and the next update() with a modifier down tries
    // again.
    if (!tap_) {
        if (log_) log_->logModifierBridgeUnavailable();
        return;
    }
    tap_->enable();
    if (log_) log_->logModifierBridgeActive();
}

void LocalPointerModifierBridge::stop() {
    modifiers_.remoteFlags = 0;
    tap_.reset();
}

SyntheticEvent LocalPointerModifierBridge::handleTapEvent(uint32_t type, SyntheticEvent event) {
    // These two types are notices that the tap was switched off, not pointer events; without
    // enabling it again, later events would get no modifiers.
    if (type == kTapDisabledByTimeout || type == kTapDisabledByUserInput) {
        if (tap_) tap_->enable();
        // A run of timeouts is logged once; the next ordinary event resets the mark.
        if (type == kTapDisabledByTimeout && !timeoutLogged_) {
            timeoutLogged_ = true;
            systemLog_("[input] event tap re-enabled after a timeout");
            if (log_) log_->logEventTapReenabled();
        }
        return event;
    }
    timeoutLogged_ = false;
    // apply() must run before the log test, which reports only left clicks whose flags it changed.
    const bool changed = modifiers_.apply(event);
    if (type == SyntheticEventType::leftMouseDown && changed && log_)
        log_->logLocalClickWithRemoteModifiers(modifiers_.remoteFlags);
    return event;
}

}  // namespace tarnwick
