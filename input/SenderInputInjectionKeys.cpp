// Keys with the iMac's held modifiers, the marker of modifiers left down, and
// key bindings. Every function here runs under the state lock except the
// typing of a binding's chord, which runs on the main queue.
#include <utility>

#include "input/InputKeyTable.hpp"
#include "input/SenderInputInjection.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {
// Lifted when input control ends, in this order.
constexpr uint16_t kReleaseOrder[] = {55, 56, 58, 59, 57};
// The right-side key of each left-side modifier that has one.
constexpr std::pair<uint16_t, uint16_t> kRightSide[] = {{55, 54}, {56, 60}, {58, 61}, {59, 62}};
// Lifted after an earlier run left modifiers down.
constexpr uint16_t kStaleOrder[] = {55, 54, 56, 60, 58, 61, 59, 62};
}  // namespace

// Built from the five down-flags, which follow what has been posted, not from heldModifiers_,
// which follows the keys the iMac holds. Command and shift down give 0x100000 | 0x20000 =
// 0x120000. Callers such as postKey already hold lock_ when they come here, so lock_ has to allow
// the same thread to take it again.
uint64_t SenderInputInjection::currentModifierFlags() const {
    std::lock_guard guard(lock_);
    return (commandDown_ ? ModifierFlag::command : 0) | (shiftDown_ ? ModifierFlag::shift : 0) |
           (optionDown_ ? ModifierFlag::option : 0) | (controlDown_ ? ModifierFlag::control : 0) |
           (capsDown_ ? ModifierFlag::capsLock : 0);
}

// The same flags in the small mask that bindings use: control and command down give 1 | 8 = 9.
// Caps lock has no bit here, so it never keeps a binding from matching.
uint32_t SenderInputInjection::currentShortcutModifiers() const {
    std::lock_guard guard(lock_);
    return (controlDown_ ? 1u : 0u) | (optionDown_ ? 2u : 0u) | (shiftDown_ ? 4u : 0u) | (commandDown_ ? 8u : 0u);
}

std::set<uint16_t> SenderInputInjection::heldModifiers() const {
    std::lock_guard guard(lock_);
    return heldModifiers_;
}

// Neither checks the session nor changes any state: callers do both first, and pass the flags the
// event is to carry.
void SenderInputInjection::postKeyEvent(uint16_t keyCode, bool down, uint64_t flags) {
    SyntheticEvent event;
    event.type = down ? SyntheticEventType::keyDown : SyntheticEventType::keyUp;
    event.keyCode = keyCode;
    event.flags = flags;
    hooks_.keyDispatch(event);
}

void SenderInputInjection::keyDown(uint16_t keyCode) {
    // Recorded before the binding check and before postKey looks at the session, so the held set
    // stays right even when no event goes out.
    updateHeldModifiers(keyCode, true);
    if (!matchBinding(keyCode)) postKey(keyCode, true);
}

void SenderInputInjection::keyUp(uint16_t keyCode) {
    updateHeldModifiers(keyCode, false);
    // The trigger's key-down was swallowed by matchBinding, so its key-up is swallowed too;
    // otherwise a key-up would go out that had no key-down.
    if (suppressedTrigger_ == keyCode) {
        suppressedTrigger_.reset();
        return;
    }
    postKey(keyCode, false);
}

void SenderInputInjection::postKey(uint16_t keyCode, bool down) {
    std::lock_guard guard(lock_);
    if (!context_.sessionActive) return;
    logInjection(InputDebugLog::Context::key);
    // The flag changes before the event is built, so shift's key-down already carries shift and
    // its key-up no longer does. Without a session the return above leaves the flags alone.
    setModifierFlag(keyCode, down);
    if (shortcutModifierBit(keyCode)) remoteModifierChanged(down);
    postKeyEvent(keyCode, down, currentModifierFlags());
}

void SenderInputInjection::setModifierFlag(uint16_t keyCode, bool down) {
    bool* flag = nullptr;
    switch (modifierFlagForKeyCode(keyCode)) {
        case ModifierFlag::command: flag = &commandDown_; break;
        case ModifierFlag::shift: flag = &shiftDown_; break;
        case ModifierFlag::capsLock: flag = &capsDown_; break;
        case ModifierFlag::option: flag = &optionDown_; break;
        case ModifierFlag::control: flag = &controlDown_; break;
        default: return;
    }
    *flag = down;
}

bool SenderInputInjection::isModifierFlagDown(uint16_t keyCode) const {
    const uint64_t flag = modifierFlagForKeyCode(keyCode);
    return flag != 0 && (currentModifierFlags() & flag) != 0;
}

void SenderInputInjection::updateHeldModifiers(uint16_t keyCode, bool down) {
    if (!shortcutModifierBit(keyCode)) return;
    if (down)
        heldModifiers_.insert(keyCode);
    else
        heldModifiers_.erase(keyCode);
}

// Call it after setModifierFlag, since it reads the new flags. The stored marker stays true while
// any flag is left: letting go of shift with command still down stores true again.
// releaseModifiersLeftDown reads that marker.
void SenderInputInjection::remoteModifierChanged(bool down) {
    const uint64_t flags = currentModifierFlags();
    const bool lends = context_.userRole == InputControlRole::receiverMaster;
    // The hook and the flags are copied into the block, so it needs nothing from this object when
    // it runs. In any role but receiverMaster it lends 0.
    hooks_.runOnMain([lend = hooks_.lendModifiers, flags = lends ? flags : 0] { lend(flags); });
    // In memory at once; the store writes its file on its own thread, so the
    // key never waits on the disk.
    if (hooks_.modifiersDefaults) hooks_.modifiersDefaults->setInBackground(kModifiersDownKey, flags != 0);
    if (hooks_.log) hooks_.log->logRemoteModifier(down, flags);
}

// The keys whose key-up lets go of a modifier: the side or sides the iMac
// holds down, the left one when it holds none (the flag alone).
std::vector<uint16_t> SenderInputInjection::keysToLift(uint16_t leftCode) const {
    std::vector<uint16_t> keys;
    // For leftCode 55, a held set of {54} gives {54}, {54, 55} gives {55, 54}, and a set with
    // neither gives {55}.
    if (heldModifiers_.count(leftCode)) keys.push_back(leftCode);
    for (auto [left, right] : kRightSide)
        if (left == leftCode && heldModifiers_.count(right)) keys.push_back(right);
    if (keys.empty()) keys.push_back(leftCode);
    return keys;
}

void SenderInputInjection::releaseHeldModifiers() {
    std::lock_guard guard(lock_);
    for (uint16_t code : kReleaseOrder) {
        if (!isModifierFlagDown(code) || !context_.sessionActive) continue;
        logInjection(InputDebugLog::Context::key);
        // Cleared before the key-ups, so each carries just what is still down: with command and
        // shift down, command's key-up carries 0x20000 and shift's carries 0.
        setModifierFlag(code, false);
        if (shortcutModifierBit(code)) remoteModifierChanged(false);
        for (uint16_t key : keysToLift(code)) postKeyEvent(key, false, currentModifierFlags());
    }
    // Outside the loop, so the lent modifiers are withdrawn even when no flag was down or the
    // session is inactive.
    hooks_.runOnMain([lend = hooks_.lendModifiers] { lend(0); });
}

void SenderInputInjection::releaseModifiersLeftDown() {
    std::lock_guard guard(lock_);
    // Returning here leaves the marker in place for a later call.
    if (!context_.sessionActive || !hooks_.modifiersDefaults) return;
    if (!hooks_.modifiersDefaults->boolForKey(kModifiersDownKey)) return;
    // The marker says that some modifier was down, not which, so both sides of all four kinds get
    // a key-up.
    for (uint16_t code : kStaleOrder) postKeyEvent(code, false, 0);
    hooks_.modifiersDefaults->setInBackground(kModifiersDownKey, false);
    if (hooks_.log) hooks_.log->logLiftedStaleModifiers();
}

std::vector<uint16_t> SenderInputInjection::heldModifierKeysForRelease() const {
    std::lock_guard guard(lock_);
    std::vector<uint16_t> keys;
    // One key at most for each kind, in the order control, option, shift, command. The set is
    // sorted, so with 58 and 61 both held the lower code, 58, is taken.
    for (uint32_t bit : {1u, 2u, 4u, 8u}) {
        for (uint16_t code : heldModifiers_) {
            if (shortcutModifierBit(code) != bit) continue;
            keys.push_back(code);
            break;
        }
    }
    return keys;
}

bool SenderInputInjection::matchBinding(uint16_t keyCode) {
    // Codes 54 to 62 are the modifier keys and caps lock, which never trigger a binding
    // themselves.
    if (keyCode >= 54 && keyCode <= 62) return false;
    if (context_.bindings.empty()) return false;
    // A repeated key-down of a trigger still held counts as matched but does not run the action
    // again.
    if (suppressedTrigger_ == keyCode) return true;
    const uint32_t mods = currentShortcutModifiers();
    for (const auto& binding : context_.bindings) {
        // The modifiers must be equal, not merely included: control and shift held (5) do not
        // match a binding for shift alone (4). The first enabled match in the list wins.
        if (!binding.enabled || binding.trigger.keyCode != keyCode || binding.trigger.modifiers != mods) continue;
        suppressedTrigger_ = keyCode;
        // Kinds only: the line names neither key.
        if (hooks_.log) hooks_.log->write("binding MATCH");
        injectShortcut(binding.action);
        return true;
    }
    return false;
}

void SenderInputInjection::injectShortcut(const InputShortcut& action) {
    if (!context_.sessionActive) return;
    // Lifts the held modifiers so that they don't mix with the action's own. heldModifiers_ is
    // left unchanged, which lets finishShortcutInjection press them again.
    for (uint16_t code : heldModifierKeysForRelease()) {
        if (!context_.sessionActive) break;
        logInjection(InputDebugLog::Context::key);
        setModifierFlag(code, false);
        remoteModifierChanged(false);
        postKeyEvent(code, false, currentModifierFlags());
    }
    if (hooks_.scriptExecutor) return hooks_.scriptExecutor(action.keyScript());
    // The queued block doesn't keep the object alive; if it is gone by then, nothing is typed.
    std::weak_ptr<SenderInputInjection> weak = weak_from_this();
    hooks_.runOnMain([weak, action] {
        if (auto self = weak.lock()) {
            self->typeChord(action);
            self->finishShortcutInjection();
        }
    });
}

// The action's modifiers down, its key down and up, the modifiers up; off the state lock.
void SenderInputInjection::typeChord(const InputShortcut& action) {
    static constexpr std::pair<uint32_t, uint16_t> kModifierKeys[] = {{1, 59}, {2, 58}, {4, 56}, {8, 55}};
    // Counted locally, apart from the object's own flags. For modifiers 5, control goes down with
    // 0x40000 and shift with 0x60000; the key goes down and up with 0x60000; then control's key-up
    // carries 0x20000 and shift's carries 0.
    uint64_t flags = 0;
    for (auto [bit, code] : kModifierKeys) {
        if (!(action.modifiers & bit)) continue;
        flags |= modifierFlagForKeyCode(code);
        postKeyEvent(code, true, flags);
    }
    postKeyEvent(action.keyCode, true, flags);
    postKeyEvent(action.keyCode, false, flags);
    for (auto [bit, code] : kModifierKeys) {
        if (!(action.modifiers & bit)) continue;
        flags &= ~modifierFlagForKeyCode(code);
        postKeyEvent(code, false, flags);
    }
}

void SenderInputInjection::finishShortcutInjection() {
    std::lock_guard guard(lock_);
    if (context_.userRole != InputControlRole::receiverMaster) return;
    // Reads the held set afresh, so a modifier the iMac let go of while the chord waited its turn
    // is not pressed again.
    for (uint16_t code : heldModifierKeysForRelease()) {
        if (!context_.sessionActive) break;
        logInjection(InputDebugLog::Context::key);
        setModifierFlag(code, true);
        remoteModifierChanged(true);
        postKeyEvent(code, true, currentModifierFlags());
    }
}

}  // namespace tarnwick
